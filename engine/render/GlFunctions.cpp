/*
 * Defines the OpenGL function pointers, null until load fills them, by expanding the header's one
 * list twice: once for the definitions and once for the lookups.
 */
#include "engine/render/GlFunctions.h"

namespace engine::gl {

#define FIELDOPS_GL_DEFINE(type, name) type name = nullptr;
FIELDOPS_GL_FUNCTIONS(FIELDOPS_GL_DEFINE)
#undef FIELDOPS_GL_DEFINE

bool load(void* (*getProc)(const char*), const char** missing) {
// Each expansion pastes a lookup and an early return into load, so entries listed after the first
// missing one are not looked up.
#define FIELDOPS_GL_LOAD(type, name)                                                                         \
    name = reinterpret_cast<type>(getProc("gl" #name));                                                      \
    if (!name) {                                                                                             \
        if (missing) *missing = "gl" #name;                                                                  \
        return false;                                                                                        \
    }
    FIELDOPS_GL_FUNCTIONS(FIELDOPS_GL_LOAD)
#undef FIELDOPS_GL_LOAD
    return true;
}

} // namespace engine::gl
