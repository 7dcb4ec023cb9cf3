/*
 * Turns scene, template and asset files into live objects of a world and keeps what may be asked
 * for again. buildFile parses one file and lets a FileBuilder create its objects and then fill in
 * their fields; any error refuses the whole file. A file can bring in templates and assets through
 * callbacks in its ReadContext, so loads nest and share one count of created objects and one list
 * of newly read templates. Asynchronous loads go through three frame hooks in order: staging at
 * frame begin, activation after the update, settling at frame end. The check functions run the
 * same loaders in a world of their own and return the errors.
 */
#include "engine/data/Resources.h"
#include "engine/scene/Layers.h"

#include <algorithm>
#include <array>
#include <map>

#include "engine/core/Log.h"
#include "engine/data/JsonArchive.h"
#include "engine/scene/SceneObject.h"

namespace engine {

namespace fs = std::filesystem;

namespace {
std::string inQuotes(std::string_view s) {
    return "\"" + std::string(s) + "\"";
}

// Loading runs component describe code that may look for the current world (Asset<T>).
class CurrentWorld {
public:
    // The initializer reads the current world before the body replaces it, so m_previous is the
    // world to go back to. Nested loads stack these guards, and each restores what its own caller
    // had.
    explicit CurrentWorld(World& world) : m_previous(World::current()) { world.makeCurrent(); }
    ~CurrentWorld() {
        // When no world was current before, there is nothing to restore and this world stays
        // current.
        if (m_previous) m_previous->makeCurrent();
    }

private:
    World* m_previous;
};

void logErrors(const std::vector<LoadError>& errors) {
    for (auto& e : errors)
        Log::error(e.text());
}

// Lists and caches here keep handle ids rather than pointers, because an object can be destroyed
// between two uses. The callers therefore test the result for null before using it.
SceneObject* objectOf(HandleId id) {
    return static_cast<SceneObject*>(detail::lookupHandle(id, HandleKind::Object));
}

// The order must match ObjectKey below: membersByKey returns its array in the order of these keys
// and the enum indexes it. "transform" is at index 5 here, and kTransform is 5. A key added to one
// list belongs at the same place in the other.
constexpr std::string_view kObjectKeys[] = {"id",        "name",       "tag",      "layer",    "active",
                                            "transform", "components", "children", "template", "path"};
enum ObjectKey { kId, kName, kTag, kLayer, kActive, kTransform, kComponents, kChildren, kTemplate, kPath };
// Paired by position with ComponentKey in the same way; its "id" is kComponentId, because kId
// already belongs to objects.
constexpr std::string_view kComponentKeys[] = {"type", "id", "enabled", "fields"};
enum ComponentKey { kType, kComponentId, kEnabled, kFields };
constexpr std::string_view kTransformKeys[] = {"position", "rotation", "scale"};

template <size_t N>
std::string keyList(const std::string_view (&keys)[N]) {
    std::string out;
    for (std::string_view k : keys) {
        if (!out.empty()) out += ", ";
        out += k;
    }
    return out;
}

// The members of an object by the keys a reader knows, in one pass; an unknown key is an error
// ("unknown key "x" of <what> (keys: ...)").
template <size_t N>
std::array<const JsonValue*, N> membersByKey(const JsonValue& j, const std::string_view (&keys)[N],
                                             ReadContext& ctx, const char* what) {
    // Starts as all null, so a key missing from the file reads as nullptr and callers test each
    // entry before use. The pointers lead into the document and last as long as it does.
    std::array<const JsonValue*, N> found{};
    for (const JsonMember& m : j.members()) {
        size_t k = 0;
        while (k < N && keys[k] != m.key)
            ++k;
        // k equal to N means the search ran off the end of the known keys. The error is recorded
        // and the loop goes on, so one pass reports every unknown key of the object.
        if (k < N)
            found[k] = &m.value;
        else
            ctx.error(m.value,
                      "unknown key " + inQuotes(m.key) + " of " + what + " (keys: " + keyList(keys) + ")");
    }
    return found;
}

// The objects below and including a root, and the levels of its hierarchy; without recursion.
void measureTree(const SceneObject& root, size_t& objects, size_t& depth) {
    // Walks the tree with an explicit stack on which each transform carries its own level. A root
    // with two children, one of which has a child, gives objects = 4 and depth = 3.
    objects = 0;
    depth = 0;
    std::vector<std::pair<const Transform*, size_t>> open{{&root.transform(), 1}};
    while (!open.empty()) {
        // Copies the pair out of the stack before the pop, since the pushes below may move the
        // stack's storage.
        auto [t, level] = open.back();
        open.pop_back();
        ++objects;
        depth = std::max(depth, level);
        for (const Transform* c : t->children())
            open.push_back({c, level + 1});
    }
}

// Builds the objects of one file: first every object and component (so references may point
// forwards), then the fields. Errors name the values they are about; their places are worked out
// only for an error.
class FileBuilder {
public:
    // The count and the flag are references to the caller's, so the builders of nested template
    // files add to one total. The reader starts on kNull and is pointed at a real value by reset()
    // before each use.
    FileBuilder(World& world, ReadContext& context, size_t& created, bool& tooLarge)
        : m_world(world), m_ctx(context), m_created(created), m_tooLarge(tooLarge), m_reader(context, kNull) {
    }

    // `level` is the object's level in the hierarchy (1 for a root). `copy` is the template copy
    // whose children list holds `j`, so that `j` may address one of its objects by "path".
    SceneObject* build(const JsonValue& j, Transform* parent, size_t level = 1, SceneObject* copy = nullptr);
    void readFields();

private:
    static inline const JsonValue kNull{};

    template <class T>
    bool read(const JsonValue& node, T& out) {
        // serialize reports problems only through the context, so success is judged by whether the
        // error count grew. Callers set the property only on true, which keeps a half-read value
        // off the object.
        size_t before = m_ctx.errors.size();
        m_reader.reset(node);
        serialize(m_reader, out);
        return m_ctx.errors.size() == before;
    }
    void addId(const JsonValue* id, HandleId handle);
    void readTransform(const JsonValue& j, Transform& t);
    // `intoCopy`: the object came from a template, so a component of a type it has sets the
    // fields of that one instead of adding another.
    void addComponent(const JsonValue& j, SceneObject& o, bool intoCopy);

    // A component waiting for its fields. It is held by handle so that one destroyed in the
    // meantime can be skipped; `fields` points into the document, which must still be alive when
    // readFields runs.
    struct Pending {
        HandleId component;
        const JsonValue* fields;
    };
    // False, with the reason, once the load would create more than its share of objects.
    bool reserve(size_t objects, const JsonValue& at) {
        // After the first refusal every further call fails without another error, so the limit is
        // reported once per load.
        if (m_tooLarge) return false;
        // Counted before anything is created. A template's objects count when its file is read and
        // again for each copy: a template of 10 objects first read in this load and used three
        // times adds 10 + 30 = 40. Reaching exactly kMaxObjectsPerLoad is still allowed.
        m_created += objects;
        if (m_created <= kMaxObjectsPerLoad) return true;
        m_tooLarge = true;
        m_ctx.error(at, "the load would create more than " + std::to_string(kMaxObjectsPerLoad) +
                            " objects (templates included)");
        return false;
    }

    World& m_world;
    ReadContext& m_ctx;
    size_t& m_created;
    bool& m_tooLarge;
    JsonReader m_reader; // one for every value read, so its lists are allocated once
    std::vector<Pending> m_pending;
};

void FileBuilder::addId(const JsonValue* id, HandleId handle) {
    // An id is optional. Ids are unique per file, not per world, because each file has its own
    // context.
    if (!id) return;
    if (!id->isString() || id->string().empty()) return m_ctx.error(*id, "an id is a non-empty string");
    auto [first, added] = m_ctx.ids.add(id->string(), {handle, id});
    if (!added)
        m_ctx.error(*id, "the id " + inQuotes(id->string()) + " is used twice in this file (first at " +
                             m_ctx.pointer(*first->at) + ")");
}

// Sets only the keys that are present. An object from a template therefore keeps its copied
// rotation and scale when the file gives just a "position".
void FileBuilder::readTransform(const JsonValue& j, Transform& t) {
    if (!j.isObject()) return m_ctx.error(j, "expected an object {\"position\", \"rotation\", \"scale\"}");
    for (const JsonMember& m : j.members()) {
        if (m.key == "position") {
            Vector3 v = t.localPosition();
            if (read(m.value, v)) t.setLocalPosition(v);
        } else if (m.key == "rotation") {
            Quaternion q = t.localRotation();
            if (read(m.value, q)) t.setLocalRotation(q);
        } else if (m.key == "scale") {
            Vector3 v = t.localScale();
            if (read(m.value, v)) t.setLocalScale(v);
        } else {
            m_ctx.error(m.value, "unknown transform field " + inQuotes(m.key) +
                                     " (fields: " + keyList(kTransformKeys) + ")");
        }
    }
}

void FileBuilder::addComponent(const JsonValue& j, SceneObject& o, bool intoCopy) {
    if (!j.isObject()) return m_ctx.error(j, "expected a component {\"type\": ..., \"fields\": {...}}");
    auto key = membersByKey(j, kComponentKeys, m_ctx, "a component");
    const JsonValue* typeIt = key[kType];
    if (!typeIt || !typeIt->isString())
        return m_ctx.error(typeIt ? *typeIt : j, "a component needs a \"type\" name");
    std::string_view typeName = typeIt->string();
    const ComponentType* type = ComponentType::find(typeName);
    if (!type) return m_ctx.error(*typeIt, "unknown component type " + inQuotes(typeName));
    if (!type->instantiable())
        return m_ctx.error(*typeIt, "the component type " + inQuotes(typeName) + " cannot be created");
    // Stays null unless an existing component of a template copy is to be set.
    Component* c = nullptr;
    if (intoCopy) {
        // Counts the components of this exact type while c takes the first: with two of them, c is
        // set when `same` is 0 and the count ends at 2, which is refused below. With none, c stays
        // null and the component is added as for a plain object.
        int same = 0;
        for (auto& existing : o.components())
            if (&existing->type() == type && same++ == 0) c = existing.get();
        if (same > 1)
            return m_ctx.error(*typeIt, "the template's object has " + std::to_string(same) + " components " +
                                            inQuotes(typeName) + "; which one to set is ambiguous");
    }
    if (!c) c = o.tryAddComponent(*type);
    if (!c) return m_ctx.error(*typeIt, "the component " + inQuotes(typeName) + " could not be added");
    addId(key[kComponentId], c->handle());
    if (const JsonValue* en = key[kEnabled]) {
        bool enabled = true;
        if (read(*en, enabled)) c->setEnabled(enabled);
    }
    if (const JsonValue* fields = key[kFields]) {
        // Values are not read here but queued, because a field may refer to an object or component
        // further on in the file. "enabled" refers to nothing and is applied at once.
        if (!fields->isObject())
            m_ctx.error(*fields, "expected an object of field values");
        else
            m_pending.push_back({c->handle(), fields});
    }
}

// Returns null when the value gives no object. Faults in parts of an object, such as a bad tag or
// an unknown component, are only recorded and the object is still returned, so one pass finds as
// many errors as it can; buildFile then refuses the file because the context holds errors.
SceneObject* FileBuilder::build(const JsonValue& j, Transform* parent, size_t level, SceneObject* copy) {
    if (m_tooLarge) return nullptr;
    // Tested before the children are visited, so it also bounds the recursion of this method.
    if (level > kMaxHierarchyDepth) {
        m_ctx.error(j, "objects nested deeper than " + std::to_string(kMaxHierarchyDepth) + " levels");
        return nullptr;
    }
    if (!j.isObject()) {
        m_ctx.error(j, "expected an object {\"name\": ..., \"components\": [...], ...}");
        return nullptr;
    }
    auto key = membersByKey(j, kObjectKeys, m_ctx, "an object");

    SceneObject* o = nullptr;
    // Objects that came from a template: their components are set rather than added again.
    bool fromTemplate = false;
    const JsonValue* tmplIt = key[kTemplate];
    if (const JsonValue* pathIt = key[kPath]) {
        if (!copy) {
            m_ctx.error(*pathIt, "a \"path\" names an object of a template copy; it stands only in the "
                                 "children of a template instance");
            return nullptr;
        }
        // Recorded without returning: the rest of the entry is still read so that its errors show
        // up too. The object keeps its own name, since neither key is used on this branch.
        if (key[kName] || tmplIt)
            m_ctx.error(j, "an object found by \"path\" takes no \"name\" or \"template\"");
        if (!pathIt->isString() || pathIt->string().empty()) {
            m_ctx.error(*pathIt, "expected a child path inside the template (\"Hips/LeftUpperLeg\")");
            return nullptr;
        }
        std::string_view path = pathIt->string();
        // The search starts at the copy's root, so paths are relative to it. The object found
        // stays where it stands in the copy; `parent` plays no part on this branch.
        Transform* found = copy->transform().find(path);
        if (!found) {
            m_ctx.error(*pathIt,
                        "the template " + inQuotes(copy->name()) + " has no object at " + inQuotes(path));
            return nullptr;
        }
        o = &found->object();
        fromTemplate = true;
        // `level` came in as that of a direct child of the copy, and each slash goes one level
        // further down. With the copy at level 2 it is 3, and "Hips/LeftUpperLeg" has one slash,
        // so the object stands at level 4 and its own children are checked from 5.
        level += size_t(std::count(path.begin(), path.end(), '/')); // where it stands in the hierarchy
    } else if (tmplIt) {
        if (!tmplIt->isString()) {
            m_ctx.error(*tmplIt, "expected a resource path");
            return nullptr;
        }
        if (!m_ctx.loadTemplate) {
            m_ctx.error(*tmplIt, "templates cannot be used here");
            return nullptr;
        }
        // The callback has already recorded why a template does not load, so a null result needs
        // no further error here.
        SceneObject* tmpl = m_ctx.loadTemplate(tmplIt->string(), *tmplIt);
        if (!tmpl) return nullptr;
        size_t objects = 0, depth = 0;
        measureTree(*tmpl, objects, depth);
        // The template's root takes the place at `level`, so its deepest object stands at level -
        // 1 + depth: a template 4 levels deep placed at level 3 reaches level 6. Both this and the
        // object count are checked before the spawn, so a refused copy is never made.
        if (level - 1 + depth > kMaxHierarchyDepth) {
            m_ctx.error(*tmplIt, "the template's objects would stand deeper than " +
                                     std::to_string(kMaxHierarchyDepth) + " levels");
            return nullptr;
        }
        if (!reserve(objects, *tmplIt)) return nullptr;
        o = &m_world.spawn(*tmpl, parent);
        fromTemplate = true;
        // A name is optional for an instance; without one the spawned copy's name is left alone.
        if (const JsonValue* name = key[kName]) {
            std::string n;
            if (read(*name, n)) o->setName(n);
        }
    } else {
        const JsonValue* name = key[kName];
        if (!name || !name->isString()) {
            m_ctx.error(name ? *name : j, "an object needs a \"name\" string");
            return nullptr;
        }
        if (!reserve(1, j)) return nullptr;
        o = &m_world.createObject(std::string(name->string()), parent);
    }

    // From here on plain objects, template copies and objects found by path are treated alike. An
    // id can thus be given to an object inside a copy, which lets the file's references reach it.
    addId(key[kId], o->handle());
    if (const JsonValue* tag = key[kTag]) {
        std::string t;
        if (read(*tag, t)) o->setTag(t);
    }
    if (const JsonValue* layer = key[kLayer]) {
        int l = 0;
        if (layer->isString()) {
            // A layer by its name ("Ignore Raycast").
            l = Layers::fromName(std::string(layer->string()));
            if (l < 0)
                m_ctx.error(*layer, "no layer is named \"" + std::string(layer->string()) + "\"");
            else
                o->setLayer(l);
        } else if (read(*layer, l)) {
            if (l < 0 || l > 31)
                m_ctx.error(*layer, "a layer is 0 to 31");
            else
                o->setLayer(l);
        }
    }
    if (const JsonValue* active = key[kActive]) {
        bool a = true;
        if (read(*active, a)) o->setActive(a);
    }
    if (const JsonValue* t = key[kTransform]) readTransform(*t, o->transform());

    if (const JsonValue* comps = key[kComponents]) {
        if (!comps->isArray())
            m_ctx.error(*comps, "expected an array of components");
        else
            for (const JsonValue& c : comps->elements())
                addComponent(c, *o, fromTemplate);
    }
    // Only the template instance itself is handed down as `copy`. A plain object passes null, and
    // so does one found by "path", so a "path" cannot be nested below another "path".
    if (const JsonValue* children = key[kChildren]) {
        // An instance's children may also reach into the copy by path.
        SceneObject* reach = tmplIt && !key[kPath] ? o : nullptr;
        // A child that fails does not stop its siblings, whose errors are worth reporting too;
        // only the object limit ends the loop early.
        if (!children->isArray())
            m_ctx.error(*children, "expected an array of objects");
        else
            for (const JsonValue& child : children->elements())
                if (!build(child, &o->transform(), level + 1, reach) && m_tooLarge) break;
    }
    return o;
}

// To be called once, after the last build() of the file: by then each id of the file is in the
// context, whichever order the objects were written in.
void FileBuilder::readFields() {
    for (auto& pending : m_pending) {
        auto* c = static_cast<Component*>(detail::lookupHandle(pending.component, HandleKind::Component));
        if (!c) continue;
        const ComponentType& type = c->type();
        for (const JsonMember& m : pending.fields->members()) {
            const FieldInfo* field = type.findField(m.key);
            if (!field) {
                std::string names;
                for (auto& f : type.fields())
                    names += (names.empty() ? "" : ", ") + f.name;
                m_ctx.error(m.value, "unknown field " + inQuotes(m.key) + " of " + type.name() +
                                         " (fields: " + (names.empty() ? "none" : names) + ")");
                continue;
            }
            // The one reader is moved to the member's value, then the field passes its own part of
            // the component through it. Errors end up in the context, as for every other value.
            m_reader.reset(m.value);
            field->visit(*c, m_reader);
        }
    }
}
} // namespace

// ---------------------------------------------------------------- set-up

Resources& Resources::install(World& world) {
    // The scene source keeps a bare pointer to this system, so it must not be called after the
    // system is gone.
    Resources& r = world.system<Resources>();
    Resources* self = &r;
    world.setSceneSource([self](std::string_view name) { return self->builderFor(name); });
    return r;
}

SceneBuilder Resources::builderFor(std::string_view name) {
    if (!isSafeDataPath(name)) return {};
    // A load that is being activated counts as a scene even if its file has vanished since it was
    // staged, because its objects already exist.
    bool staged = false;
    for (auto& load : m_loads)
        staged = staged || (load->m_activating && !load->m_activated && load->m_name == name);
    std::error_code ec;
    if (!staged && !fs::is_regular_file(sceneFile(name), ec)) return {};
    std::string sceneName(name);
    // The name is captured as a string of its own, since the builder can run after the caller's
    // view has ended. The loads are searched again at that time rather than remembered from the
    // outer call.
    return [this, sceneName](World& w, Scene& scene) {
        for (auto& load : m_loads) {
            if (!load->m_activating || load->m_activated || load->m_name != sceneName) continue;
            for (HandleId id : load->m_roots)
                if (SceneObject* o = objectOf(id)) w.moveToScene(*o, scene);
            // Emptying the list hands the objects over to the scene: onFrameEnd destroys whatever
            // is still listed. m_activated tells it that the load succeeded.
            load->m_roots.clear();
            load->m_activated = true;
            return true;
        }
        // No staged load matches, so the file is read and built now, within this call.
        std::vector<LoadError> errors;
        bool ok = buildSceneFile(sceneName, errors);
        logErrors(errors);
        return ok;
    };
}

// ---------------------------------------------------------------- building

bool Resources::buildFile(const fs::path& file, bool scene, std::vector<HandleId>& roots,
                          std::vector<LoadError>& errors) {
    // The shared path of scene and template files. Returns true only when the file gave no error
    // at all; `roots` then holds its top objects, and after a refusal it is empty.
    World& w = world();
    CurrentWorld current(w);
    JsonDocument document;
    // A file that cannot be parsed leaves before the load's counters are touched and before
    // anything is created.
    if (!document.read(file, errors)) return false;
    const JsonValue& doc = document.root();

    ReadContext ctx;
    ctx.file = file.string();
    ctx.root = &doc;
    // The nested errors go in first and the line naming the place in this file follows, so a chain
    // of templates reads from the cause outwards. The callback refers to ctx and is valid only
    // during this call.
    ctx.loadTemplate = [this, &ctx](std::string_view path, const JsonValue& at) -> SceneObject* {
        std::vector<LoadError> sub;
        SceneObject* t = loadTemplate(path, sub);
        if (!t) {
            ctx.errors.insert(ctx.errors.end(), sub.begin(), sub.end());
            ctx.error(at, "the template " + inQuotes(path) + " does not load");
        }
        return t;
    };
    ctx.loadAsset = [this, &ctx](std::string_view path, const AssetType& type, const JsonValue& at) {
        std::vector<LoadError> sub;
        if (loadAsset(path, type, sub)) return true;
        ctx.errors.insert(ctx.errors.end(), sub.begin(), sub.end());
        ctx.error(at, "the " + type.name + " asset " + inQuotes(path) + " does not load");
        return false;
    };

    // The outermost file of a load starts its count of objects; templates it brings in add to it.
    const bool outermost = m_buildDepth++ == 0;
    // A nested file must not reset these, or each template would start with a fresh allowance of
    // objects and the list of templates to undo would be lost.
    if (outermost) {
        m_loadObjects = 0;
        m_loadTooLarge = false;
        m_loadTooDeep = false;
        m_loadTemplates.clear();
    }
    // Lowers the depth on every way out. The depth is also how loadTemplate knows whether it was
    // called from within another build.
    struct Depth {
        int& d;
        ~Depth() { --d; }
    } depth{m_buildDepth};
    // Declared after CurrentWorld and the document, so it ends before them: whatever the end of
    // the batch sets off still finds this world current.
    World::CreationBatch batch(w);
    FileBuilder builder(w, ctx, m_loadObjects, m_loadTooLarge);
    if (scene) {
        if (!doc.isObject()) {
            ctx.error("", "a scene file is an object {\"objects\": [...]}");
        } else {
            for (const JsonMember& m : doc.members())
                if (m.key != "objects")
                    ctx.error(m.value, "unknown key " + inQuotes(m.key) + " of a scene (keys: objects)");
            const JsonValue* objects = doc.find("objects");
            if (!objects || !objects->isArray()) {
                ctx.error(objects ? *objects : doc, "a scene file needs an array \"objects\"");
            } else {
                for (size_t i = 0; i < objects->size() && !m_loadTooLarge; ++i)
                    if (SceneObject* o = builder.build((*objects)[i], nullptr)) roots.push_back(o->handle());
            }
        }
    } else if (SceneObject* o = builder.build(doc, nullptr)) {
        roots.push_back(o->handle());
    }
    // Runs even when building found errors, so that field errors are reported in the same go. It
    // has to come before this function returns, as the queued values lie in the local document.
    builder.readFields();

    errors.insert(errors.end(), ctx.errors.begin(), ctx.errors.end());
    if (!ctx.errors.empty()) {
        // Nothing of a refused file stays; none of it was created yet (the batch still holds it).
        for (HandleId id : roots)
            if (SceneObject* o = objectOf(id)) w.destroyImmediate(*o);
        roots.clear();
        // Templates read for the first time by this load go with it: their objects are destroyed
        // and their entries erased, so a later request reads the files again. An inner file leaves
        // this to the outermost one, whose list covers the whole load.
        if (outermost) {
            for (const std::string& path : m_loadTemplates)
                if (auto it = m_templates.find(path); it != m_templates.end()) {
                    if (SceneObject* o = objectOf(it->second.root)) w.destroyImmediate(*o);
                    m_templates.erase(it);
                }
            m_loadTemplates.clear();
        }
        return false;
    }
    return true;
}

bool Resources::buildSceneFile(std::string_view name, std::vector<LoadError>& errors) {
    if (!isSafeDataPath(name)) {
        errors.push_back({std::string(name), "", "not a usable scene name"});
        return false;
    }
    std::vector<HandleId> roots;
    return buildFile(sceneFile(name), true, roots, errors);
}

SceneObject* Resources::loadTemplate(std::string_view path) {
    // Asked before the call, which may add an entry. The second request for a broken template
    // finds it known and logs nothing.
    bool known = m_templates.count(path) > 0;
    std::vector<LoadError> errors;
    SceneObject* t = loadTemplate(path, errors);
    // Missing templates are normal (callers fall back); broken ones are reported once.
    if (!t && !known && templateExists(path)) logErrors(errors);
    return t;
}

SceneObject* Resources::loadTemplate(std::string_view path, std::vector<LoadError>& errors) {
    // A cached entry has three cases: its root is alive and is returned, it failed and its errors
    // are repeated without reading the file, or its root is gone and the entry is dropped.
    if (auto it = m_templates.find(path); it != m_templates.end()) {
        if (SceneObject* o = objectOf(it->second.root)) return o;
        if (it->second.failed) {
            errors.insert(errors.end(), it->second.errors.begin(), it->second.errors.end());
            return nullptr;
        }
        m_templates.erase(it); // destroyed by someone: read it again
    }
    // The refusals from here to the depth check leave no cache entry for this path. A template
    // file that appears later is therefore found at the next request.
    if (!isSafeDataPath(path)) {
        errors.push_back({std::string(path), "", "not a usable resource path"});
        return nullptr;
    }
    fs::path file = templateFile(path);
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) {
        errors.push_back({file.string(), "", "no template " + inQuotes(path) + " (no such file)"});
        return nullptr;
    }
    // m_loading holds the templates whose files are being built right now. If A uses B and B uses
    // A, the second request for A finds {A, B} and stops instead of recursing.
    if (m_loading.count(path)) {
        errors.push_back({file.string(), "", "the template " + inQuotes(path) + " contains itself"});
        return nullptr;
    }
    if (m_loading.size() >= kMaxTemplateDepth) {
        // The flag keeps the enclosing templates out of the cache as well: each fails only because
        // of how deep this chain started and may load when asked for by itself.
        m_loadTooDeep = true;
        errors.push_back(
            {file.string(), "",
             "templates use templates more than " + std::to_string(kMaxTemplateDepth) + " deep"});
        return nullptr;
    }
    m_loading.emplace(path);
    std::vector<HandleId> roots;
    std::vector<LoadError> own;
    bool ok;
    {
        // Spans both the build and the move, so the objects are already among the templates when
        // this batch ends.
        World::CreationBatch batch(world());
        ok = buildFile(file, false, roots, own);
        if (ok)
            for (HandleId id : roots)
                if (SceneObject* o = objectOf(id)) world().reparentToTemplates(*o);
    }
    m_loading.erase(m_loading.find(path));
    errors.insert(errors.end(), own.begin(), own.end());
    // Refused for the size of the load that brought it in, not for itself: read it again next time.
    if (!ok && (m_loadTooLarge || m_loadTooDeep)) return nullptr;
    // Either the root's handle or the errors to repeat.
    TemplateEntry entry;
    if (ok && !roots.empty()) {
        entry.root = roots.front();
        // Called from within another build, the template is listed so that a refusal of that whole
        // load can undo it. Called directly, there is no outer load to answer to.
        if (m_buildDepth > 0) m_loadTemplates.emplace_back(path);
    } else {
        entry.failed = true;
        entry.errors = std::move(own);
    }
    m_templates[std::string(path)] = std::move(entry);
    return ok && !roots.empty() ? objectOf(roots.front()) : nullptr;
}

bool Resources::templateExists(std::string_view path) const {
    if (!isSafeDataPath(path)) return false;
    std::error_code ec;
    return fs::is_regular_file(templateFile(path), ec);
}

// Climbs to the topmost ancestor and looks for a template with that root. A copy spawned from a
// template has a root of its own and gives "".
std::string Resources::templatePathOf(const SceneObject& object) const {
    const SceneObject* root = &object;
    while (root->transform().parent())
        root = &root->transform().parent()->object();
    for (auto& [path, entry] : m_templates)
        if (entry.root == root->handle()) return path;
    return {};
}

// ---------------------------------------------------------------- assets

std::shared_ptr<const void> Resources::loadAsset(std::string_view path, const AssetType& type,
                                                 std::vector<LoadError>& errors) {
    fs::path file = assetFile(path);
    auto it = m_assets.find(path);
    if (it == m_assets.end()) {
        // Marked before reading, so an asset that names itself finds an entry in progress.
        it = m_assets.emplace(std::string(path), AssetEntry{}).first;
        CurrentWorld current(world());
        JsonDocument document;
        // Bound before the file is read: root() refers to the document's own member, which read()
        // fills in place, so doc and ctx.root both see the parsed value.
        const JsonValue& doc = document.root();
        ReadContext ctx;
        ctx.file = file.string();
        ctx.root = &doc;
        if (!isSafeDataPath(path)) {
            ctx.error("", "not a usable asset path");
        } else if (document.read(file, ctx.errors)) {
            ctx.loadTemplate = [this, &ctx](std::string_view p, const JsonValue& at) -> SceneObject* {
                std::vector<LoadError> sub;
                SceneObject* t = loadTemplate(p, sub);
                if (!t) {
                    ctx.errors.insert(ctx.errors.end(), sub.begin(), sub.end());
                    ctx.error(at, "the template " + inQuotes(p) + " does not load");
                }
                return t;
            };
            ctx.loadAsset = [this, &ctx](std::string_view p, const AssetType& t, const JsonValue& at) {
                std::vector<LoadError> sub;
                if (loadAsset(p, t, sub)) return true;
                ctx.errors.insert(ctx.errors.end(), sub.begin(), sub.end());
                ctx.error(at, "the " + t.name + " asset " + inQuotes(p) + " does not load");
                return false;
            };
            const AssetType* fileType = nullptr;
            if (!doc.isObject()) {
                ctx.error("", "an asset file is an object {\"type\": ..., \"fields\": {...}}");
            } else {
                for (const JsonMember& m : doc.members())
                    if (m.key != "type" && m.key != "fields")
                        ctx.error(m.value,
                                  "unknown key " + inQuotes(m.key) + " of an asset (keys: type, fields)");
                const JsonValue* t = doc.find("type");
                if (!t || !t->isString())
                    ctx.error(t ? *t : doc, "an asset file needs its \"type\" name");
                else if (!(fileType = AssetTypes::find(t->string())))
                    ctx.error(*t, "unknown asset type " + inQuotes(t->string()));
            }
            // The fields are read only when the frame of the file is in order; its type decides
            // how they are read, not the type the caller wants.
            if (fileType && ctx.errors.empty()) {
                // Stands in for absent "fields": the reader gets an object without members. Parsed
                // once and shared by all such assets.
                static const JsonDocument empty = [] {
                    JsonDocument d;
                    std::vector<LoadError> none;
                    d.parse("{}", "", none);
                    return d;
                }();
                const JsonValue* fields = doc.find("fields");
                JsonReader reader(ctx, fields ? *fields : empty.root());
                std::shared_ptr<void> value = fileType->read(reader);
                // Looked up again because reading the fields may have loaded other assets and
                // added entries to m_assets.
                it = m_assets.find(path);
                // Set even when the fields had errors. The value is kept only without any, so a
                // partly read asset is never handed out.
                it->second.type = fileType;
                if (ctx.errors.empty()) it->second.value = std::move(value);
            }
        }
        it = m_assets.find(path);
        it->second.errors = ctx.errors;
        // An entry must not stay without type, value and errors, because that combination means
        // "in progress" below.
        if (!it->second.type && ctx.errors.empty())
            it->second.errors.push_back({file.string(), "", "does not load"});
    }
    AssetEntry& entry = it->second;
    // Only an entry whose reading has not finished looks like this. An asset A with a field naming
    // A arrives here on the inner call; the error returns to the outer call through ctx.loadAsset,
    // and A is refused.
    if (!entry.value && entry.errors.empty() && !entry.type) {
        errors.push_back({file.string(), "", "the asset " + inQuotes(path) + " contains itself"});
        return nullptr;
    }
    if (!entry.value) {
        errors.insert(errors.end(), entry.errors.begin(), entry.errors.end());
        return nullptr;
    }
    // Types are compared by address. The entry keeps its value, so a mismatch fails this request
    // without spoiling later ones for the right type.
    if (entry.type != &type) {
        errors.push_back(
            {file.string(), "", "is a " + entry.type->name + " asset; " + type.name + " is wanted"});
        return nullptr;
    }
    return entry.value;
}

std::shared_ptr<const void> Resources::loadedAsset(std::string_view path, const AssetType& type) {
    std::vector<LoadError> errors;
    auto value = loadAsset(path, type, errors);
    if (!value) logErrors(errors);
    return value;
}

// Loads the asset if it is not cached yet, despite the name. It relies on the current world, which
// is why building and asset reading make their own world current first.
std::shared_ptr<const void> findLoadedAsset(std::string_view path, const AssetType& type) {
    World* w = World::current();
    if (!w) return nullptr;
    return w->system<Resources>().loadedAsset(path, type);
}

// ---------------------------------------------------------------- asynchronous scene loads

std::shared_ptr<SceneLoad> Resources::loadSceneAsync(std::string_view name) {
    // The caller always gets a load object. A refused one is already done and failed and never
    // enters m_loads, so it can be polled like any other.
    auto load = std::make_shared<SceneLoad>(std::string(name));
    if (!world().sceneExists(name)) {
        Log::error("Scene '" + std::string(name) + "' couldn't be loaded: no scene of that name");
        load->m_done = load->m_failed = true;
        return load;
    }
    // One load at a time: a second request while one is pending or in flight is refused.
    bool busy = !world().pendingSceneLoad().empty();
    for (auto& other : m_loads)
        busy = busy || !other->m_done;
    if (busy) {
        Log::warning("Scene '" + std::string(name) + "' not loaded: another scene load is pending");
        load->m_done = load->m_failed = true;
        return load;
    }
    // Nothing is read yet; the next onFrameBegin stages it.
    m_loads.push_back(load);
    return load;
}

void Resources::stage(SceneLoad& load) {
    // Set first, whatever the outcome, so that onFrameBegin does not stage the same load twice.
    load.m_staged = true;
    std::error_code ec;
    if (!isSafeDataPath(load.m_name) || !fs::is_regular_file(sceneFile(load.m_name), ec)) {
        // A scene made by code: built when it activates.
        load.m_progress = 0.9f;
        return;
    }
    std::vector<LoadError> errors;
    std::vector<HandleId> roots;
    bool ok;
    {
        World::CreationBatch batch(world());
        ok = buildFile(sceneFile(load.m_name), true, roots, errors);
        // Waits, never active, among the templates until it activates.
        if (ok)
            for (HandleId id : roots)
                if (SceneObject* o = objectOf(id)) world().reparentToTemplates(*o);
    }
    if (!ok) {
        logErrors(errors);
        Log::error("Scene '" + load.m_name + "' did not load");
        load.m_done = load.m_failed = true;
        return;
    }
    load.m_roots = std::move(roots);
    // 0.9 means ready and waiting for activation; onFrameEnd sets 1.0 once the scene is in place.
    load.m_progress = 0.9f;
}

void Resources::onFrameBegin() {
    // Goes by index, so the loop stays valid if m_loads grows while a scene is being staged.
    for (size_t i = 0; i < m_loads.size(); ++i)
        if (!m_loads[i]->m_staged) stage(*m_loads[i]);
}

void Resources::onPostUpdate() {
    for (auto& load : m_loads)
        if (load->m_staged && !load->m_done && !load->m_activating && load->allowSceneActivation) {
            // Set before loadScene, because builderFor and its builder recognise a staged load by
            // this flag and would otherwise read the file a second time. A load whose
            // allowSceneActivation is false is passed over and looked at again next frame.
            load->m_activating = true;
            world().loadScene(load->m_name);
        }
}

void Resources::onFrameEnd() {
    for (auto& load : m_loads) {
        if (load->m_done || !load->m_activating) continue;
        if (world().pendingSceneLoad() == load->m_name) continue; // requested late: next frame
        // A scene registered in code is built by its own builder, which wins over a file of its name.
        bool builtByCode = !load->m_activated && world().activeScene().name() == load->m_name;
        // Either the builder took the staged objects, or the active scene has this name without
        // it. In the first case m_roots is already empty and the loop below does nothing; in the
        // second, objects staged from a file of the same name are surplus and are destroyed.
        bool loaded = load->m_activated || builtByCode;
        // Not loaded: another load took its place; what was staged goes.
        for (HandleId id : load->m_roots)
            if (SceneObject* o = objectOf(id)) world().destroyImmediate(*o);
        load->m_roots.clear();
        load->m_done = true;
        load->m_failed = !loaded;
        if (loaded) load->m_progress = 1.0f;
    }
    // Removed after the loop, not during it. The caller's shared pointer keeps the finished load
    // readable.
    std::erase_if(m_loads, [](const std::shared_ptr<SceneLoad>& l) { return l->m_done; });
}

// ---------------------------------------------------------------- checking

namespace {
// A world of its own for checking, leaving the caller's current world current.
struct ScratchWorld {
    // Declared before `world`, so it is read before that world is constructed.
    World* previous = World::current();
    World world;
    ~ScratchWorld() {
        if (previous && previous != &world) previous->makeCurrent();
    }
};
} // namespace

namespace {
// The types' own checks of what was read, for every component of a hierarchy that loaded.
void addTypeChecks(const SceneObject& root, const std::string& file, std::vector<LoadError>& errors) {
    // There is no place in the file to name at this stage, so the message gives the object's path
    // and the component type instead.
    for (auto& c : root.components())
        for (const std::string& problem : c->type().problems(*c))
            errors.push_back({file, "", root.path() + ": " + c->type().name() + ": " + problem});
    for (Transform* child : root.transform().children())
        addTypeChecks(child->object(), file, errors);
}
} // namespace

std::vector<LoadError> Resources::checkSceneFile(std::string_view name) {
    ScratchWorld scratch;
    Resources& r = Resources::install(scratch.world);
    std::vector<LoadError> errors;
    if (!isSafeDataPath(name)) {
        errors.push_back({std::string(name), "", "not a usable scene name"});
        return errors;
    }
    std::vector<HandleId> roots;
    // Ends before the scratch world does. As in stage(), the roots are moved among the templates
    // while the batch is open, so checking a scene never sets it running.
    World::CreationBatch batch(scratch.world);
    if (r.buildFile(sceneFile(name), true, roots, errors))
        for (HandleId id : roots)
            if (SceneObject* o = objectOf(id)) {
                addTypeChecks(*o, sceneFile(name).string(), errors);
                scratch.world.reparentToTemplates(*o);
            }
    return errors;
}

std::vector<LoadError> Resources::checkTemplateFile(std::string_view path) {
    ScratchWorld scratch;
    std::vector<LoadError> errors;
    // Uses the overload that returns errors instead of logging them. The types' own checks follow
    // only if the template loaded, while its world still exists.
    if (SceneObject* t = Resources::install(scratch.world).loadTemplate(path, errors))
        addTypeChecks(*t, templateFile(path).string(), errors);
    return errors;
}

std::vector<LoadError> Resources::checkAssetFile(std::string_view path) {
    ScratchWorld scratch;
    std::vector<LoadError> errors;
    Resources& r = Resources::install(scratch.world);
    JsonDocument document;
    // Read once here just to learn the type, because loadAsset must be told which one is wanted;
    // asking for the file's own type rules out a mismatch error.
    if (!document.read(assetFile(path), errors)) return errors;
    const AssetType* type = nullptr;
    if (const JsonValue* t = document.root().find("type"); t && t->isString())
        type = AssetTypes::find(t->string());
    if (!type) {
        // Let the loader name what is wrong with the file.
        static const AssetType none{"(none)", typeid(void), nullptr};
        // `none` serves only as the wanted type. The loader looks up the reader by the file's own
        // "type", which is missing or unknown here, so it reports that and never calls the null
        // function.
        r.loadAsset(path, none, errors);
        return errors;
    }
    r.loadAsset(path, *type, errors);
    return errors;
}

} // namespace engine
