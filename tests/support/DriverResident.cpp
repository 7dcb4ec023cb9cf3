// The GL driver is loaded by the window library at run time and unloaded when it quits; its own
// start-up allocations then look leaked to the leak checker. Keeping the driver's libraries
// resident for the life of the test program keeps them reachable.
#include <dlfcn.h>

#include <initializer_list>

namespace {

struct KeepDriverResident {
    KeepDriverResident() {
        for (const char* lib :
             {"libEGL.so.1", "libEGL_mesa.so.0", "libGL.so.1", "libGLX_mesa.so.0", "libgbm.so.1",
              "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", "/usr/lib/aarch64-linux-gnu/dri/swrast_dri.so"})
            dlopen(lib, RTLD_LAZY | RTLD_NODELETE);
    }
} keepDriverResident;

} // namespace
