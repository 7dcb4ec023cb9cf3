#include "engine/render/GlRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/render/GlFunctions.h"
#include "engine/render/GlyphAtlas.h"
#include "engine/render/MeshLibrary.h"

namespace engine {

namespace {

// Written for both GLSL 3.30 and GLSL ES 3.00: only what both have.
const char* kMeshVertex = R"(
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aUv;
layout(location = 3) in vec4 aRow0;
layout(location = 4) in vec4 aRow1;
layout(location = 5) in vec4 aRow2;
layout(location = 6) in vec4 aColor;
layout(location = 7) in vec4 aUvTransform;
layout(location = 8) in vec4 aSurface; // flags, specular, exponent
layout(location = 9) in vec4 aEmission;
layout(location = 10) in vec4 aLayers; // of the texture and the normal map in their arrays
uniform mat4 uViewProjection;
out vec3 vWorld;
out vec3 vNormal;
out vec2 vUv;
out vec4 vColor;
out vec4 vSurface;
out vec4 vEmission;
flat out vec2 vLayers;
void main() {
    vec4 p = vec4(aPosition, 1.0);
    vWorld = vec3(dot(aRow0, p), dot(aRow1, p), dot(aRow2, p));
    vec3 c0 = vec3(aRow0.x, aRow1.x, aRow2.x);
    vec3 c1 = vec3(aRow0.y, aRow1.y, aRow2.y);
    vec3 c2 = vec3(aRow0.z, aRow1.z, aRow2.z);
    // The cofactor matrix: the inverse transpose up to the determinant, exact for any scale.
    mat3 cofactor = mat3(cross(c1, c2), cross(c2, c0), cross(c0, c1));
    float det = dot(c0, cross(c1, c2));
    vNormal = cofactor * aNormal * (det < 0.0 ? -1.0 : 1.0);
    vUv = aUv * aUvTransform.xy + aUvTransform.zw;
    vColor = aColor;
    vSurface = aSurface;
    vEmission = aEmission;
    vLayers = aLayers.xy;
    gl_Position = uViewProjection * vec4(vWorld, 1.0);
}
)";

const char* kFog = R"(
uniform vec3 uCameraPosition;
uniform int uFogMode;
uniform vec4 uFogColor;
uniform vec3 uFogParams; // density, start, end
float fogVisibility(float d) {
    if (uFogMode < 0) return 1.0;
    float f;
    if (uFogMode == 0) f = (uFogParams.z - d) / (uFogParams.z - uFogParams.y);
    else if (uFogMode == 1) f = exp(-uFogParams.x * d);
    else f = exp(-(uFogParams.x * d) * (uFogParams.x * d));
    return clamp(f, 0.0, 1.0);
}
vec3 applyFog(vec3 color, vec3 world) {
    return mix(uFogColor.rgb, color, fogVisibility(length(world - uCameraPosition)));
}
)";

// Lighting in linear light: the sun with a Blinn-Phong highlight, a sky/ground ambient, point lights
// with a smooth fall-off to their range, emission; then a filmic tone curve, display gamma and fog.
const char* kMeshFragment = R"(
in vec3 vWorld;
in vec3 vNormal;
in vec2 vUv;
in vec4 vColor;
in vec4 vSurface;
in vec4 vEmission; // rgb, normal map strength
flat in vec2 vLayers;
uniform mediump sampler2DArray uTextures;
uniform mediump sampler2DArray uNormalMaps;
uniform vec3 uLightDirection;
uniform vec3 uLightColor;   // linear
uniform vec3 uAmbient;      // linear, from above
uniform vec3 uGroundAmbient; // linear, from below
uniform float uExposure;
uniform int uPointCount;
uniform vec4 uPointPosition[8]; // xyz, range
uniform vec4 uPointColor[8];    // linear
uniform highp sampler2DShadow uShadowMap;
uniform mat4 uShadowMatrix;
uniform vec4 uShadowParams; // on, texel size in metres, fade-out distance, strength
layout(location = 0) out vec4 oColor;
// How much sunlight reaches this point: 1 in the open. Looked up a little off the surface along
// its normal and a little nearer the light (no acne), over 3 x 3 filtered taps (soft edges).
float sunShadow(vec3 n, float nl) {
    if (uShadowParams.x < 0.5 || mod(floor(vSurface.w * 0.5 + 0.125), 2.0) < 0.5) return 1.0;
    vec4 c = uShadowMatrix * vec4(vWorld + n * (uShadowParams.y * 1.5), 1.0);
    vec3 s = c.xyz / c.w * 0.5 + 0.5;
    if (s.x <= 0.0 || s.y <= 0.0 || s.x >= 1.0 || s.y >= 1.0 || s.z >= 1.0) return 1.0;
    float bias = 0.0004 + 0.0012 * (1.0 - nl);
    vec2 texel = 1.0 / vec2(textureSize(uShadowMap, 0));
    float lit = 0.0;
    for (int y = -1; y <= 1; ++y)
        for (int x = -1; x <= 1; ++x)
            lit += texture(uShadowMap, vec3(s.xy + vec2(float(x), float(y)) * texel, s.z - bias));
    lit /= 9.0;
    float fade = smoothstep(uShadowParams.z * 0.8, uShadowParams.z, length(vWorld - uCameraPosition));
    return mix(1.0 - uShadowParams.w * (1.0 - lit), 1.0, fade);
}
vec3 toLinear(vec3 c) { return pow(max(c, vec3(0.0)), vec3(2.2)); }
// The normal map's relief about n, in a frame built from the screen-space slopes of the position
// and the texture coordinates (no tangents in the meshes); the sign keeps mirrored frames right.
vec3 relief(vec3 n) {
    vec3 tn = texture(uNormalMaps, vec3(vUv, vLayers.y)).xyz * 2.0 - 1.0;
    tn.xy *= vEmission.w;
    vec3 dp1 = dFdx(vWorld), dp2 = dFdy(vWorld);
    vec2 duv1 = dFdx(vUv), duv2 = dFdy(vUv);
    vec3 dp2perp = cross(dp2, n), dp1perp = cross(n, dp1);
    vec3 t = dp2perp * duv1.x + dp1perp * duv2.x;
    vec3 b = dp2perp * duv1.y + dp1perp * duv2.y;
    float size = max(dot(t, t), dot(b, b));
    if (size < 1e-20) return n;
    float side = dot(dp1, dp2perp) < 0.0 ? -1.0 : 1.0;
    float k = inversesqrt(size) * side;
    return normalize(t * k * tn.x + b * k * tn.y + n * tn.z);
}
vec3 filmic(vec3 x) {
    return clamp((x * (2.51 * x + 0.03)) / (x * (2.43 * x + 0.59) + 0.14), 0.0, 1.0);
}
void main() {
    float flags = vSurface.x;
    vec4 albedo = flags > 1.5 ? vColor : vColor * texture(uTextures, vec3(vUv, vLayers.x));
    vec3 color = albedo.rgb;
    if (mod(flags + 0.25, 2.0) > 1.0) {
        vec3 n = normalize(vNormal);
        if (vSurface.w > 3.5) n = relief(n);
        vec3 v = normalize(uCameraPosition - vWorld);
        vec3 base = toLinear(albedo.rgb);
        float exponent = max(vSurface.z, 1.0);
        float specular = vSurface.y * (exponent + 8.0) / 25.0;
        vec3 light = mix(uGroundAmbient, uAmbient, n.y * 0.5 + 0.5);
        vec3 shine = vec3(0.0);
        vec3 l = -uLightDirection;
        float nl = max(dot(n, l), 0.0);
        vec3 sun = nl > 0.0 ? uLightColor * sunShadow(n, nl) : vec3(0.0);
        light += sun * nl;
        shine += sun * (nl > 0.0 ? pow(max(dot(n, normalize(l + v)), 0.0), exponent) * nl : 0.0);
        for (int i = 0; i < 8; ++i) {
            if (i >= uPointCount) break;
            vec3 d = uPointPosition[i].xyz - vWorld;
            float dist = length(d);
            float fall = clamp(1.0 - dist / uPointPosition[i].w, 0.0, 1.0);
            fall *= fall;
            vec3 pl = d / max(dist, 1e-4);
            float pnl = max(dot(n, pl), 0.0);
            vec3 c = uPointColor[i].rgb * fall;
            light += c * pnl;
            shine += c * (pnl > 0.0 ? pow(max(dot(n, normalize(pl + v)), 0.0), exponent) * pnl : 0.0);
        }
        vec3 hdr = (base * light + shine * specular + vEmission.rgb) * uExposure;
        color = pow(filmic(hdr), vec3(1.0 / 2.2));
        color = applyFog(color, vWorld);
    }
    oColor = vec4(color, albedo.a);
}
)";

// Depth from the sun; shapes that cast no shadow are sent outside the map.
const char* kShadowVertex = R"(
layout(location = 0) in vec3 aPosition;
layout(location = 3) in vec4 aRow0;
layout(location = 4) in vec4 aRow1;
layout(location = 5) in vec4 aRow2;
layout(location = 8) in vec4 aSurface;
uniform mat4 uViewProjection;
void main() {
    vec4 p = vec4(aPosition, 1.0);
    vec3 w = vec3(dot(aRow0, p), dot(aRow1, p), dot(aRow2, p));
    bool casts = mod(aSurface.w + 0.25, 2.0) > 1.0;
    gl_Position = casts ? uViewProjection * vec4(w, 1.0) : vec4(2.0, 2.0, 2.0, 1.0);
}
)";

const char* kShadowFragment = R"(
void main() {}
)";

// A triangle over the whole viewport at the far plane; each pixel looks up its view direction.
const char* kSkyVertex = R"(
out vec2 vNdc;
void main() {
    vec2 p = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);
    vNdc = p;
    gl_Position = vec4(p, 1.0, 1.0);
}
)";

const char* kSkyFragment = R"(
in vec2 vNdc;
uniform mat4 uInverseViewProjection;
uniform vec3 uLightDirection;
uniform vec3 uSunColor; // display
uniform vec3 uZenith;
uniform vec3 uHorizon;
uniform vec3 uGround;
uniform float uSunCos;
uniform float uSkyFog; // how far fog hides the horizon, 0..1
layout(location = 0) out vec4 oColor;
void main() {
    vec4 far = uInverseViewProjection * vec4(vNdc, 1.0, 1.0);
    vec4 near = uInverseViewProjection * vec4(vNdc, -1.0, 1.0);
    vec3 d = normalize(far.xyz / far.w - near.xyz / near.w);
    float h = d.y;
    vec3 c = h >= 0.0 ? mix(uHorizon, uZenith, pow(h, 0.6)) : mix(uHorizon, uGround, sqrt(min(-h * 6.0, 1.0)));
    float s = max(dot(d, -uLightDirection), 0.0);
    vec3 glow = uSunColor * (pow(s, 48.0) * 0.35 + pow(s, 6.0) * 0.10);
    float disc = smoothstep(uSunCos - 0.0004, uSunCos + 0.0002, s) * step(-0.02, h);
    float fog = uFogMode < 0 ? 0.0 : uSkyFog * (1.0 - smoothstep(0.0, 0.35, max(h, 0.0)));
    c = mix(c + glow, uFogColor.rgb, fog);
    c = mix(c, max(uSunColor, vec3(1.0, 0.97, 0.9)), disc * (1.0 - fog * 0.85));
    oColor = vec4(c, 1.0);
}
)";

const char* kFxVertex = R"(
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColor;
uniform mat4 uViewProjection;
out vec2 vUv;
out vec4 vColor;
out vec3 vWorld;
void main() {
    vUv = aUv;
    vColor = aColor;
    vWorld = aPosition;
    gl_Position = uViewProjection * vec4(aPosition, 1.0);
}
)";

const char* kFxFragment = R"(
in vec2 vUv;
in vec4 vColor;
in vec3 vWorld;
uniform sampler2D uTexture;
layout(location = 0) out vec4 oColor;
void main() {
    vec4 c = vColor * texture(uTexture, vUv);
    oColor = vec4(applyFog(c.rgb, vWorld), c.a);
}
)";

const char* kUiVertex = R"(
layout(location = 0) in vec2 aPosition;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColor;
layout(location = 3) in float aSprite;
layout(location = 4) in float aDepth;
uniform vec2 uScreen;
out vec2 vUv;
out vec4 vColor;
out float vSprite;
void main() {
    vUv = aUv;
    vColor = aColor;
    vSprite = aSprite;
    gl_Position = vec4(aPosition / uScreen * 2.0 - 1.0, aDepth, 1.0);
}
)";

const char* kUiFragment = R"(
in vec2 vUv;
in vec4 vColor;
in float vSprite;
uniform sampler2D uAtlas;
uniform sampler2D uTexture;
layout(location = 0) out vec4 oColor;
void main() {
    vec4 t = vSprite > 0.5 ? texture(uTexture, vUv) : vec4(1.0, 1.0, 1.0, texture(uAtlas, vUv).r);
    oColor = vColor * t;
}
)";

struct Program {
    GLuint id = 0;
    GLint viewProjection = -1, texture = -1, atlas = -1, lightDirection = -1, lightColor = -1, ambient = -1,
          cameraPosition = -1, fogMode = -1, fogColor = -1, fogParams = -1, screen = -1;
    GLint groundAmbient = -1, exposure = -1, pointCount = -1, pointPosition = -1, pointColor = -1;
    GLint textureArray = -1, normalMap = -1, shadowMap = -1, shadowMatrix = -1, shadowParams = -1;
    GLint inverseViewProjection = -1, sunColor = -1, zenith = -1, horizon = -1, ground = -1, sunCos = -1,
          skyFog = -1;
};

struct MeshBuffers {
    GLuint vao = 0, vbo = 0, ibo = 0;
    GLsizei indexCount = 0;
};

// Display colours to linear light (intensities above 1 stay above 1).
float toLinear(float v) {
    return v > 0 ? std::pow(v, 2.2f) : 0.0f;
}

struct GlTexture {
    GLuint id = 0;
    uint32_t version = 0;
    bool failed = false;
};

// A texture array and what each of its layers holds (texture and version) on the GPU.
struct GlTextureArray {
    GLuint id = 0;
    int capacity = 0;
    std::vector<std::pair<TextureId, uint32_t>> uploaded;
};

// Rows bottom to top, so texture coordinate (0, 0) is the picture's bottom-left corner.
void flipRows(const Bitmap& img, std::vector<uint8_t>& out) {
    out.resize(img.rgba.size());
    size_t row = size_t(img.width) * 4;
    for (int y = 0; y < img.height; ++y)
        std::copy_n(&img.rgba[size_t(y) * row], row, &out[size_t(img.height - 1 - y) * row]);
}

void setTiledFilters(GLenum target) {
    gl::TexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    gl::TexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl::TexParameteri(target, GL_TEXTURE_WRAP_S, GL_REPEAT);
    gl::TexParameteri(target, GL_TEXTURE_WRAP_T, GL_REPEAT);
}

} // namespace

struct GlRenderer::Impl {
    bool es = false;
    bool ready = false;
    Program mesh, fx, ui, sky, shadow;
    GLuint shadowFbo = 0, shadowTexture = 0;
    int shadowSize = 0; // of shadowTexture; -1: shadow maps do not work on this driver
    GLuint skyVao = 0;
    std::vector<MeshBuffers> meshes; // by MeshLibrary id, made on first draw
    GLuint instanceVbo = 0;
    GLuint fxVao = 0, fxVbo = 0;
    GLuint lineVao = 0, lineVbo = 0;
    GLuint uiVao = 0, uiVbo = 0;
    GLuint mergedVao = 0, mergedVbo = 0, mergedIbo = 0;
    GLuint quadIbo = 0;
    size_t quadCapacity = 0;
    GLuint white = 0;
    // One-layer arrays bound for shapes without a texture or normal map.
    GLuint whiteArray = 0, flatNormalArray = 0;
    std::vector<GlTextureArray> arrays; // by TextureTable array index
    std::vector<uint8_t> flipped;
    GLuint atlas = 0; // a 1 x 1 full-coverage stand-in
    struct AtlasTexture {
        GLuint id = 0;
        uint32_t version = 0;
        bool uploaded = false;
    };
    std::unordered_map<uint32_t, AtlasTexture> atlases;
    std::vector<GlTexture> textures;
    std::vector<uint32_t> quadIndices;

    std::string compileError;

    GLuint compile(GLenum type, const char* body, bool withFog) {
        std::string src =
            es ? "#version 300 es\nprecision highp float;\nprecision highp int;\n" : "#version 330 core\n";
        if (withFog) src += kFog;
        src += body;
        GLuint s = gl::CreateShader(type);
        const char* text = src.c_str();
        gl::ShaderSource(s, 1, &text, nullptr);
        gl::CompileShader(s);
        GLint ok = 0;
        gl::GetShaderiv(s, GL_COMPILE_STATUS, &ok);
        if (!ok) {
            char log[2048] = {};
            gl::GetShaderInfoLog(s, sizeof log, nullptr, log);
            compileError = std::string("shader does not compile: ") + log;
            gl::DeleteShader(s);
            return 0;
        }
        return s;
    }

    bool link(Program& p, const char* vs, const char* fs, bool fogInFragment) {
        GLuint v = compile(GL_VERTEX_SHADER, vs, false);
        GLuint f = v ? compile(GL_FRAGMENT_SHADER, fs, fogInFragment) : 0;
        if (!v || !f) {
            if (v) gl::DeleteShader(v);
            return false;
        }
        p.id = gl::CreateProgram();
        gl::AttachShader(p.id, v);
        gl::AttachShader(p.id, f);
        gl::LinkProgram(p.id);
        gl::DeleteShader(v);
        gl::DeleteShader(f);
        GLint ok = 0;
        gl::GetProgramiv(p.id, GL_LINK_STATUS, &ok);
        if (!ok) {
            char log[2048] = {};
            gl::GetProgramInfoLog(p.id, sizeof log, nullptr, log);
            compileError = std::string("shaders do not link: ") + log;
            return false;
        }
        auto u = [&](const char* name) { return gl::GetUniformLocation(p.id, name); };
        p.viewProjection = u("uViewProjection");
        p.texture = u("uTexture");
        p.atlas = u("uAtlas");
        p.lightDirection = u("uLightDirection");
        p.lightColor = u("uLightColor");
        p.ambient = u("uAmbient");
        p.cameraPosition = u("uCameraPosition");
        p.fogMode = u("uFogMode");
        p.fogColor = u("uFogColor");
        p.fogParams = u("uFogParams");
        p.screen = u("uScreen");
        p.groundAmbient = u("uGroundAmbient");
        p.exposure = u("uExposure");
        p.pointCount = u("uPointCount");
        p.pointPosition = u("uPointPosition");
        p.pointColor = u("uPointColor");
        p.inverseViewProjection = u("uInverseViewProjection");
        p.sunColor = u("uSunColor");
        p.zenith = u("uZenith");
        p.horizon = u("uHorizon");
        p.ground = u("uGround");
        p.sunCos = u("uSunCos");
        p.skyFog = u("uSkyFog");
        p.shadowMap = u("uShadowMap");
        p.textureArray = u("uTextures");
        p.normalMap = u("uNormalMaps");
        p.shadowMatrix = u("uShadowMatrix");
        p.shadowParams = u("uShadowParams");
        gl::UseProgram(p.id);
        if (p.texture >= 0) gl::Uniform1i(p.texture, 1);
        if (p.textureArray >= 0) gl::Uniform1i(p.textureArray, 1);
        if (p.atlas >= 0) gl::Uniform1i(p.atlas, 0);
        if (p.shadowMap >= 0) gl::Uniform1i(p.shadowMap, 2);
        if (p.normalMap >= 0) gl::Uniform1i(p.normalMap, 3);
        return true;
    }

    void ensureQuadIndices(size_t quads) {
        if (quads <= quadCapacity) return;
        size_t cap = std::max<size_t>(1024, quadCapacity);
        while (cap < quads)
            cap *= 2;
        quadIndices.resize(cap * 6);
        for (size_t q = 0; q < cap; ++q) {
            auto b = uint32_t(q * 4);
            uint32_t* i = &quadIndices[q * 6];
            i[0] = b, i[1] = b + 1, i[2] = b + 2, i[3] = b, i[4] = b + 2, i[5] = b + 3;
        }
        // Through the element target inside a vertex array that uses it: core profiles bind element
        // buffers only inside one, and WebGL never lets an element buffer be bound as an array one.
        gl::BindVertexArray(fxVao);
        gl::BindBuffer(GL_ELEMENT_ARRAY_BUFFER, quadIbo);
        gl::BufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(quadIndices.size() * sizeof(uint32_t)),
                       quadIndices.data(), GL_STATIC_DRAW);
        gl::BindVertexArray(0);
        quadCapacity = cap;
    }

    GLuint textureFor(TextureId id, TextureTable& table) {
        if (id == kWhiteTexture) return white;
        if (id >= textures.size()) textures.resize(size_t(id) + 1);
        GlTexture& t = textures[id];
        const Bitmap* img = table.image(id);
        if (!img) return white;
        uint32_t version = table.version(id);
        if (t.id && t.version == version) return t.id;
        if (!t.id) gl::GenTextures(1, &t.id);
        flipRows(*img, flipped);
        gl::BindTexture(GL_TEXTURE_2D, t.id);
        gl::PixelStorei(GL_UNPACK_ALIGNMENT, 1);
        gl::TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, img->width, img->height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                       flipped.data());
        gl::GenerateMipmap(GL_TEXTURE_2D);
        setTiledFilters(GL_TEXTURE_2D);
        t.version = version;
        return t.id;
    }

    // Brings a texture array up to date with the table: grown (in powers of two) when layers
    // were added, layers uploaded again when their image changed, then mip-mapped.
    void updateArray(uint32_t index, TextureTable& table) {
        const TextureArray* arr = table.array(index);
        if (!arr || arr->width <= 0 || arr->height <= 0) return;
        if (index >= arrays.size()) arrays.resize(size_t(index) + 1);
        GlTextureArray& g = arrays[index];
        auto n = int(arr->layers.size());
        bool dirty = false;
        if (!g.id || g.capacity < n) {
            int cap = 1;
            while (cap < n)
                cap *= 2;
            size_t layerBytes = size_t(arr->width) * size_t(arr->height) * 4;
            cap = std::max(
                n, std::min(cap, int(std::clamp<size_t>(kMaxArrayBytes / layerBytes, 1, kMaxArrayLayers))));
            if (!g.id) gl::GenTextures(1, &g.id);
            gl::BindTexture(GL_TEXTURE_2D_ARRAY, g.id);
            gl::TexImage3D(GL_TEXTURE_2D_ARRAY, 0, GL_RGBA8, arr->width, arr->height, cap, 0, GL_RGBA,
                           GL_UNSIGNED_BYTE, nullptr);
            setTiledFilters(GL_TEXTURE_2D_ARRAY);
            g.capacity = cap;
            g.uploaded.assign(size_t(cap), {kWhiteTexture, 0});
            dirty = true; // a fresh level 0 needs its mip levels
        }
        gl::PixelStorei(GL_UNPACK_ALIGNMENT, 1);
        for (int l = 0; l < n; ++l) {
            TextureId id = arr->layers[size_t(l)];
            std::pair<TextureId, uint32_t> now{id, table.version(id)};
            if (id == kWhiteTexture || g.uploaded[size_t(l)] == now) continue;
            g.uploaded[size_t(l)] = now;
            const Bitmap* img = table.image(id);
            if (!img || img->width != arr->width || img->height != arr->height) continue;
            flipRows(*img, flipped);
            gl::BindTexture(GL_TEXTURE_2D_ARRAY, g.id);
            gl::TexSubImage3D(GL_TEXTURE_2D_ARRAY, 0, 0, 0, l, arr->width, arr->height, 1, GL_RGBA,
                              GL_UNSIGNED_BYTE, flipped.data());
            dirty = true;
        }
        if (dirty) {
            gl::BindTexture(GL_TEXTURE_2D_ARRAY, g.id);
            gl::GenerateMipmap(GL_TEXTURE_2D_ARRAY);
        }
    }

    GLuint arrayTexture(uint32_t index, GLuint none) const {
        return index != kNoTextureArray && index < arrays.size() && arrays[index].id ? arrays[index].id
                                                                                     : none;
    }

    // The coverage atlas of a font, uploaded again whenever it has new glyphs.
    GLuint atlasTexture(GlyphAtlas* font) {
        if (!font) return atlas;
        AtlasTexture& t = atlases[font->id()];
        if (!t.id) gl::GenTextures(1, &t.id);
        if (t.version == font->atlasVersion() && t.uploaded) return t.id;
        gl::ActiveTexture(GL_TEXTURE0);
        gl::BindTexture(GL_TEXTURE_2D, t.id);
        gl::PixelStorei(GL_UNPACK_ALIGNMENT, 1);
        gl::TexImage2D(GL_TEXTURE_2D, 0, GL_R8, font->atlasWidth(), font->atlasHeight(), 0, GL_RED,
                       GL_UNSIGNED_BYTE, font->atlasPixels().data());
        gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        t.version = font->atlasVersion();
        t.uploaded = true;
        return t.id;
    }

    // A mesh's vertex array, made from the library's data on first use.
    const MeshBuffers* meshFor(uint32_t id, MeshLibrary& library) {
        if (id >= meshes.size()) meshes.resize(size_t(id) + 1);
        MeshBuffers& b = meshes[id];
        if (b.vao) return &b;
        const MeshData* data = library.data(id);
        if (!data) return nullptr;
        gl::GenVertexArrays(1, &b.vao);
        gl::GenBuffers(1, &b.vbo);
        gl::GenBuffers(1, &b.ibo);
        gl::BindVertexArray(b.vao);
        gl::BindBuffer(GL_ARRAY_BUFFER, b.vbo);
        gl::BufferData(GL_ARRAY_BUFFER, GLsizeiptr(data->vertices.size() * sizeof(MeshVertex)),
                       data->vertices.data(), GL_STATIC_DRAW);
        gl::BindBuffer(GL_ELEMENT_ARRAY_BUFFER, b.ibo);
        gl::BufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(data->indices.size() * sizeof(uint32_t)),
                       data->indices.data(), GL_STATIC_DRAW);
        auto stride = GLsizei(sizeof(MeshVertex));
        gl::EnableVertexAttribArray(0);
        gl::VertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, (void*)offsetof(MeshVertex, position));
        gl::EnableVertexAttribArray(1);
        gl::VertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride, (void*)offsetof(MeshVertex, normal));
        gl::EnableVertexAttribArray(2);
        gl::VertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride, (void*)offsetof(MeshVertex, uv));
        for (GLuint a = 3; a <= 10; ++a) {
            gl::EnableVertexAttribArray(a);
            gl::VertexAttribDivisor(a, 1);
        }
        b.indexCount = GLsizei(data->indices.size());
        return &b;
    }

    void setBlend(BlendMode b) {
        if (b == BlendMode::Opaque) {
            gl::Disable(GL_BLEND);
            return;
        }
        gl::Enable(GL_BLEND);
        if (b == BlendMode::Additive)
            gl::BlendFuncSeparate(GL_SRC_ALPHA, GL_ONE, GL_ZERO, GL_ONE);
        else
            gl::BlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    }

    void setPassUniforms(const Program& p, const CameraPass& pass) {
        gl::UseProgram(p.id);
        if (p.viewProjection >= 0) gl::UniformMatrix4fv(p.viewProjection, 1, GL_FALSE, pass.viewProjection.m);
        if (p.lightDirection >= 0)
            gl::Uniform3f(p.lightDirection, pass.lightDirection.x, pass.lightDirection.y,
                          pass.lightDirection.z);
        auto linear3 = [](GLint at, const Color& c) {
            if (at >= 0) gl::Uniform3f(at, toLinear(c.r), toLinear(c.g), toLinear(c.b));
        };
        auto display3 = [](GLint at, const Color& c) {
            if (at >= 0) gl::Uniform3f(at, c.r, c.g, c.b);
        };
        linear3(p.lightColor, pass.lightColor);
        linear3(p.ambient, pass.ambient);
        linear3(p.groundAmbient, pass.groundAmbient);
        if (p.exposure >= 0) gl::Uniform1f(p.exposure, pass.exposure);
        if (p.pointCount >= 0) {
            float pos[kMaxPointLights * 4] = {}, col[kMaxPointLights * 4] = {};
            for (int i = 0; i < pass.pointLightCount; ++i) {
                const PointLight& l = pass.pointLights[i];
                pos[i * 4] = l.position.x, pos[i * 4 + 1] = l.position.y, pos[i * 4 + 2] = l.position.z;
                pos[i * 4 + 3] = l.range;
                col[i * 4] = toLinear(l.color.r), col[i * 4 + 1] = toLinear(l.color.g);
                col[i * 4 + 2] = toLinear(l.color.b);
            }
            gl::Uniform1i(p.pointCount, pass.pointLightCount);
            gl::Uniform4fv(p.pointPosition, kMaxPointLights, pos);
            gl::Uniform4fv(p.pointColor, kMaxPointLights, col);
        }
        if (p.inverseViewProjection >= 0)
            gl::UniformMatrix4fv(p.inverseViewProjection, 1, GL_FALSE, pass.inverseViewProjection.m);
        display3(p.sunColor, pass.lightColor);
        display3(p.zenith, pass.skyZenith);
        display3(p.horizon, pass.skyHorizon);
        display3(p.ground, pass.skyGround);
        if (p.sunCos >= 0) gl::Uniform1f(p.sunCos, pass.sunCos);
        if (p.skyFog >= 0) gl::Uniform1f(p.skyFog, pass.skyFog);
        if (p.shadowMatrix >= 0)
            gl::UniformMatrix4fv(p.shadowMatrix, 1, GL_FALSE, pass.shadowViewProjection.m);
        if (p.shadowParams >= 0)
            gl::Uniform4f(p.shadowParams, pass.shadowMapSize > 0 && shadowSize > 0 ? 1.0f : 0.0f,
                          pass.shadowTexel, pass.shadowDistance, pass.shadowStrength);
        if (p.cameraPosition >= 0)
            gl::Uniform3f(p.cameraPosition, pass.cameraPosition.x, pass.cameraPosition.y,
                          pass.cameraPosition.z);
        if (p.fogMode >= 0) gl::Uniform1i(p.fogMode, int(pass.fog));
        if (p.fogColor >= 0)
            gl::Uniform4f(p.fogColor, pass.fogColor.r, pass.fogColor.g, pass.fogColor.b, pass.fogColor.a);
        if (p.fogParams >= 0) gl::Uniform3f(p.fogParams, pass.fogDensity, pass.fogStart, pass.fogEnd);
    }

    // A depth texture of `size` texels a side, compared on lookup; false when the driver cannot
    // render into it (then no shadows, for good).
    bool ensureShadowMap(int size) {
        if (shadowSize < 0) return false;
        if (shadowSize == size && shadowFbo) return true;
        if (!shadowTexture) gl::GenTextures(1, &shadowTexture);
        gl::ActiveTexture(GL_TEXTURE2);
        gl::BindTexture(GL_TEXTURE_2D, shadowTexture);
        gl::TexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, size, size, 0, GL_DEPTH_COMPONENT,
                       GL_UNSIGNED_INT, nullptr);
        gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
        gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
        shadowSize = size;
        if (size <= 1) return true; // the stand-in bound while no pass has shadows
        if (!shadowFbo) gl::GenFramebuffers(1, &shadowFbo);
        gl::BindFramebuffer(GL_FRAMEBUFFER, shadowFbo);
        gl::FramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, shadowTexture, 0);
        GLenum none = GL_NONE;
        gl::DrawBuffers(1, &none);
        gl::ReadBuffer(GL_NONE);
        bool ok = gl::CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        if (!ok) shadowSize = -1;
        return ok;
    }

    // Points the per-instance attributes at a command's run of instances (no base instance in
    // 3.3 / ES 3.0).
    void bindInstances(const DrawCommand& c) {
        gl::BindBuffer(GL_ARRAY_BUFFER, instanceVbo);
        size_t base = size_t(c.first) * sizeof(MeshInstance);
        auto stride = GLsizei(sizeof(MeshInstance));
        for (GLuint r = 0; r < 3; ++r)
            gl::VertexAttribPointer(3 + r, 4, GL_FLOAT, GL_FALSE, stride,
                                    (void*)(base + offsetof(MeshInstance, row) + r * 16));
        gl::VertexAttribPointer(6, 4, GL_FLOAT, GL_FALSE, stride,
                                (void*)(base + offsetof(MeshInstance, color)));
        gl::VertexAttribPointer(7, 4, GL_FLOAT, GL_FALSE, stride,
                                (void*)(base + offsetof(MeshInstance, uvTransform)));
        gl::VertexAttribPointer(8, 4, GL_FLOAT, GL_FALSE, stride,
                                (void*)(base + offsetof(MeshInstance, surface)));
        gl::VertexAttribPointer(9, 4, GL_FLOAT, GL_FALSE, stride,
                                (void*)(base + offsetof(MeshInstance, emission)));
        gl::VertexAttribPointer(10, 4, GL_FLOAT, GL_FALSE, stride,
                                (void*)(base + offsetof(MeshInstance, layers)));
    }
};

GlRenderer::GlRenderer() : m(std::make_unique<Impl>()) {}

GlRenderer::~GlRenderer() {
    release();
}

bool GlRenderer::ready() const {
    return m->ready;
}

bool GlRenderer::initialize(void* (*getProc)(const char*), bool es, std::string& error) {
    release();
    const char* missing = nullptr;
    if (!gl::load(getProc, &missing)) {
        error = std::string("the OpenGL driver lacks ") + (missing ? missing : "an entry point");
        return false;
    }
    m->es = es;
    if (!m->link(m->mesh, kMeshVertex, kMeshFragment, true) ||
        !m->link(m->fx, kFxVertex, kFxFragment, true) || !m->link(m->ui, kUiVertex, kUiFragment, false) ||
        !m->link(m->sky, kSkyVertex, kSkyFragment, true) ||
        !m->link(m->shadow, kShadowVertex, kShadowFragment, false)) {
        error = m->compileError;
        m->ready = true; // so release() frees what was made
        release();
        return false;
    }

    gl::GenBuffers(1, &m->instanceVbo);
    gl::GenBuffers(1, &m->quadIbo);
    gl::GenVertexArrays(1, &m->skyVao); // draws with no attributes, but core profiles need one bound

    auto fxLayout = [](GLuint vao, GLuint vbo, GLuint ibo) {
        gl::BindVertexArray(vao);
        gl::BindBuffer(GL_ARRAY_BUFFER, vbo);
        if (ibo) gl::BindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo);
        auto stride = GLsizei(sizeof(FxVertex));
        gl::EnableVertexAttribArray(0);
        gl::VertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, (void*)offsetof(FxVertex, position));
        gl::EnableVertexAttribArray(1);
        gl::VertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride, (void*)offsetof(FxVertex, uv));
        gl::EnableVertexAttribArray(2);
        gl::VertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, (void*)offsetof(FxVertex, color));
    };
    gl::GenVertexArrays(1, &m->fxVao);
    gl::GenBuffers(1, &m->fxVbo);
    fxLayout(m->fxVao, m->fxVbo, m->quadIbo);
    gl::GenVertexArrays(1, &m->lineVao);
    gl::GenBuffers(1, &m->lineVbo);
    fxLayout(m->lineVao, m->lineVbo, 0);

    gl::GenVertexArrays(1, &m->mergedVao);
    gl::GenBuffers(1, &m->mergedVbo);
    gl::GenBuffers(1, &m->mergedIbo);
    gl::BindVertexArray(m->mergedVao);
    gl::BindBuffer(GL_ARRAY_BUFFER, m->mergedVbo);
    gl::BindBuffer(GL_ELEMENT_ARRAY_BUFFER, m->mergedIbo);
    {
        // Same shader as instanced shapes: the per-instance attributes it does not feed (rows and
        // uv transform) read constant values set before drawing.
        auto stride = GLsizei(sizeof(MergedVertex));
        gl::EnableVertexAttribArray(0);
        gl::VertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, (void*)offsetof(MergedVertex, position));
        gl::EnableVertexAttribArray(1);
        gl::VertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride, (void*)offsetof(MergedVertex, normal));
        gl::EnableVertexAttribArray(2);
        gl::VertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride, (void*)offsetof(MergedVertex, uv));
        gl::EnableVertexAttribArray(6);
        gl::VertexAttribPointer(6, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                                (void*)offsetof(MergedVertex, color));
        gl::EnableVertexAttribArray(8);
        gl::VertexAttribPointer(8, 1, GL_FLOAT, GL_FALSE, stride, (void*)offsetof(MergedVertex, flags));
        gl::EnableVertexAttribArray(10);
        gl::VertexAttribPointer(10, 1, GL_FLOAT, GL_FALSE, stride, (void*)offsetof(MergedVertex, layer));
    }

    gl::GenVertexArrays(1, &m->uiVao);
    gl::GenBuffers(1, &m->uiVbo);
    gl::BindVertexArray(m->uiVao);
    gl::BindBuffer(GL_ARRAY_BUFFER, m->uiVbo);
    gl::BindBuffer(GL_ELEMENT_ARRAY_BUFFER, m->quadIbo);
    {
        auto stride = GLsizei(sizeof(UiVertex));
        gl::EnableVertexAttribArray(0);
        gl::VertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, stride, (void*)offsetof(UiVertex, x));
        gl::EnableVertexAttribArray(1);
        gl::VertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride, (void*)offsetof(UiVertex, u));
        gl::EnableVertexAttribArray(2);
        gl::VertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, (void*)offsetof(UiVertex, color));
        gl::EnableVertexAttribArray(3);
        gl::VertexAttribPointer(3, 1, GL_FLOAT, GL_FALSE, stride, (void*)offsetof(UiVertex, sprite));
        gl::EnableVertexAttribArray(4);
        gl::VertexAttribPointer(4, 1, GL_FLOAT, GL_FALSE, stride, (void*)offsetof(UiVertex, depth));
    }
    gl::BindVertexArray(0);

    const uint8_t whitePixel[4] = {255, 255, 255, 255};
    gl::GenTextures(1, &m->white);
    gl::BindTexture(GL_TEXTURE_2D, m->white);
    gl::TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, whitePixel);
    gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    const uint8_t up[4] = {128, 128, 255, 255};
    for (auto [id, pixel] : {std::pair{&m->whiteArray, whitePixel}, std::pair{&m->flatNormalArray, up}}) {
        gl::GenTextures(1, id);
        gl::BindTexture(GL_TEXTURE_2D_ARRAY, *id);
        gl::TexImage3D(GL_TEXTURE_2D_ARRAY, 0, GL_RGBA8, 1, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
        gl::TexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        gl::TexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }
    gl::GenTextures(1, &m->atlas);
    gl::BindTexture(GL_TEXTURE_2D, m->atlas);
    const uint8_t coverage[1] = {255};
    gl::PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl::TexImage2D(GL_TEXTURE_2D, 0, GL_R8, 1, 1, 0, GL_RED, GL_UNSIGNED_BYTE, coverage);
    gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    m->ensureQuadIndices(1024);
    m->ensureShadowMap(1);
    m->ready = true;
    if (GLenum e = gl::GetError(); e != GL_NO_ERROR) {
        error = "OpenGL error " + std::to_string(e) + " while setting up";
        release();
        return false;
    }
    return true;
}

void GlRenderer::release() {
    if (!m->ready) return;
    auto delProgram = [](Program& p) {
        if (p.id) gl::DeleteProgram(p.id);
        p = {};
    };
    delProgram(m->mesh);
    delProgram(m->fx);
    delProgram(m->ui);
    delProgram(m->sky);
    delProgram(m->shadow);
    if (m->shadowFbo) gl::DeleteFramebuffers(1, &m->shadowFbo);
    if (m->shadowTexture) gl::DeleteTextures(1, &m->shadowTexture);
    for (auto& s : m->meshes) {
        if (s.vao) gl::DeleteVertexArrays(1, &s.vao);
        if (s.vbo) gl::DeleteBuffers(1, &s.vbo);
        if (s.ibo) gl::DeleteBuffers(1, &s.ibo);
        s = {};
    }
    GLuint buffers[] = {m->instanceVbo, m->fxVbo,     m->lineVbo,  m->uiVbo,
                        m->quadIbo,     m->mergedVbo, m->mergedIbo};
    for (GLuint b : buffers)
        if (b) gl::DeleteBuffers(1, &b);
    GLuint vaos[] = {m->fxVao, m->lineVao, m->uiVao, m->mergedVao, m->skyVao};
    for (GLuint v : vaos)
        if (v) gl::DeleteVertexArrays(1, &v);
    for (auto& t : m->textures)
        if (t.id) gl::DeleteTextures(1, &t.id);
    if (m->white) gl::DeleteTextures(1, &m->white);
    for (GLuint t : {m->whiteArray, m->flatNormalArray})
        if (t) gl::DeleteTextures(1, &t);
    for (auto& a : m->arrays)
        if (a.id) gl::DeleteTextures(1, &a.id);
    if (m->atlas) gl::DeleteTextures(1, &m->atlas);
    for (auto& [id, t] : m->atlases)
        if (t.id) gl::DeleteTextures(1, &t.id);
    bool es = m->es;
    *m = Impl{};
    m->es = es;
}

void GlRenderer::render(const DrawList& list, TextureTable& textures, MeshLibrary& meshes) {
    m_drawCalls = 0;
    if (!m->ready) return;
    auto sw = GLsizei(std::max(1.0f, list.screen.x)), sh = GLsizei(std::max(1.0f, list.screen.y));

    // The whole screen first: cameras that clear only depth, or none at all, leave black around them.
    gl::Disable(GL_SCISSOR_TEST);
    gl::Viewport(0, 0, sw, sh);
    gl::DepthMask(GL_TRUE);
    gl::ClearColor(0, 0, 0, 1);
    gl::Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    for (uint32_t a = 1; a < textures.arrayCount(); ++a)
        m->updateArray(a, textures);

    // Uploads of the frame's arrays.
    size_t quads = std::max(list.fxVertices.size() / 4, list.ui.quadCount());
    m->ensureQuadIndices(quads);
    gl::BindVertexArray(0);
    gl::BindBuffer(GL_ARRAY_BUFFER, m->instanceVbo);
    gl::BufferData(GL_ARRAY_BUFFER, GLsizeiptr(list.instances.size() * sizeof(MeshInstance)),
                   list.instances.data(), GL_STREAM_DRAW);
    gl::BindBuffer(GL_ARRAY_BUFFER, m->fxVbo);
    gl::BufferData(GL_ARRAY_BUFFER, GLsizeiptr(list.fxVertices.size() * sizeof(FxVertex)),
                   list.fxVertices.data(), GL_STREAM_DRAW);
    gl::BindBuffer(GL_ARRAY_BUFFER, m->lineVbo);
    gl::BufferData(GL_ARRAY_BUFFER, GLsizeiptr(list.lineVertices.size() * sizeof(FxVertex)),
                   list.lineVertices.data(), GL_STREAM_DRAW);
    gl::BindBuffer(GL_ARRAY_BUFFER, m->mergedVbo);
    gl::BufferData(GL_ARRAY_BUFFER, GLsizeiptr(list.mergedVertices.size() * sizeof(MergedVertex)),
                   list.mergedVertices.data(), GL_STREAM_DRAW);
    // Through the element target of the vertex array that uses it (see ensureQuadIndices).
    gl::BindVertexArray(m->mergedVao);
    gl::BindBuffer(GL_ELEMENT_ARRAY_BUFFER, m->mergedIbo);
    gl::BufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(list.mergedIndices.size() * sizeof(uint32_t)),
                   list.mergedIndices.data(), GL_STREAM_DRAW);
    gl::BindVertexArray(0);
    const auto& uiVerts = list.ui.vertices();
    gl::BindBuffer(GL_ARRAY_BUFFER, m->uiVbo);
    gl::BufferData(GL_ARRAY_BUFFER, GLsizeiptr(uiVerts.size() * sizeof(UiVertex)), uiVerts.data(),
                   GL_STREAM_DRAW);

    gl::Enable(GL_CULL_FACE);
    gl::CullFace(GL_BACK);
    // Triangles are clockwise seen from outside in this left-handed space.
    gl::FrontFace(GL_CW);

    GLint screenFbo = 0;
    gl::GetIntegerv(GL_FRAMEBUFFER_BINDING, &screenFbo);

    for (const CameraPass& pass : list.passes) {
        if (pass.shadowMapSize > 0 && m->ensureShadowMap(pass.shadowMapSize)) {
            gl::BindFramebuffer(GL_FRAMEBUFFER, m->shadowFbo);
            gl::Disable(GL_SCISSOR_TEST);
            gl::Viewport(0, 0, pass.shadowMapSize, pass.shadowMapSize);
            gl::DepthMask(GL_TRUE);
            gl::Clear(GL_DEPTH_BUFFER_BIT);
            gl::Enable(GL_DEPTH_TEST);
            gl::DepthFunc(GL_LEQUAL);
            gl::Disable(GL_CULL_FACE); // thin casters (planes, quads) shadow from either side
            m->setBlend(BlendMode::Opaque);
            gl::UseProgram(m->shadow.id);
            gl::UniformMatrix4fv(m->shadow.viewProjection, 1, GL_FALSE, pass.shadowViewProjection.m);
            const DrawCommand* first = list.commands.data() + pass.firstCommand;
            forEachShadowRun(first, first + pass.commandCount, [&](const DrawCommand& c) {
                const MeshBuffers* mb = m->meshFor(c.mesh, meshes);
                if (!mb) return;
                gl::BindVertexArray(mb->vao);
                m->bindInstances(c);
                gl::DrawElementsInstanced(GL_TRIANGLES, mb->indexCount, GL_UNSIGNED_INT, nullptr,
                                          GLsizei(c.count));
                ++m_drawCalls;
            });
            gl::BindFramebuffer(GL_FRAMEBUFFER, GLuint(screenFbo));
        }
        gl::ActiveTexture(GL_TEXTURE2);
        gl::BindTexture(GL_TEXTURE_2D, m->shadowTexture);
        auto x = GLint(pass.viewport.x), y = GLint(pass.viewport.y);
        auto w = GLsizei(pass.viewport.z), h = GLsizei(pass.viewport.w);
        gl::Viewport(x, y, w, h);
        gl::Scissor(x, y, w, h);
        gl::Enable(GL_SCISSOR_TEST);
        gl::DepthMask(GL_TRUE);
        if (pass.clear == CameraClearFlags::SolidColor) {
            gl::ClearColor(pass.clearColor.r, pass.clearColor.g, pass.clearColor.b, 1);
            gl::Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        } else if (pass.clear == CameraClearFlags::Depth || pass.clear == CameraClearFlags::Skybox) {
            gl::Clear(GL_DEPTH_BUFFER_BIT);
        }
        gl::Disable(GL_SCISSOR_TEST);
        m->setPassUniforms(m->mesh, pass);
        m->setPassUniforms(m->fx, pass);
        if (pass.clear == CameraClearFlags::Skybox) {
            m->setPassUniforms(m->sky, pass);
            m->setBlend(BlendMode::Opaque);
            gl::Disable(GL_DEPTH_TEST);
            gl::Disable(GL_CULL_FACE);
            gl::BindVertexArray(m->skyVao);
            gl::DrawArrays(GL_TRIANGLES, 0, 3);
            ++m_drawCalls;
        }
        gl::Enable(GL_DEPTH_TEST);
        gl::DepthFunc(GL_LEQUAL);

        for (uint32_t ci = pass.firstCommand; ci < pass.firstCommand + pass.commandCount; ++ci) {
            const DrawCommand& c = list.commands[ci];
            if (c.count == 0 || c.shadowOnly) continue;
            m->setBlend(c.blend);
            gl::DepthMask(c.depthWrite ? GL_TRUE : GL_FALSE);
            if (c.depthTest)
                gl::Enable(GL_DEPTH_TEST);
            else
                gl::Disable(GL_DEPTH_TEST);
            if (c.polygonOffset) {
                gl::Enable(GL_POLYGON_OFFSET_FILL);
                gl::PolygonOffset(-1, -4);
            } else {
                gl::Disable(GL_POLYGON_OFFSET_FILL);
            }
            if (c.kind == DrawKind::Mesh || c.kind == DrawKind::MergedMesh) {
                gl::ActiveTexture(GL_TEXTURE3);
                gl::BindTexture(GL_TEXTURE_2D_ARRAY, m->arrayTexture(c.normalArray, m->flatNormalArray));
                gl::ActiveTexture(GL_TEXTURE1);
                gl::BindTexture(GL_TEXTURE_2D_ARRAY, m->arrayTexture(c.textureArray, m->whiteArray));
            } else {
                gl::ActiveTexture(GL_TEXTURE1);
                gl::BindTexture(GL_TEXTURE_2D, m->textureFor(c.texture, textures));
            }
            switch (c.kind) {
            case DrawKind::Mesh: {
                gl::Enable(GL_CULL_FACE);
                gl::UseProgram(m->mesh.id);
                const MeshBuffers* mb = m->meshFor(c.mesh, meshes);
                if (!mb) break;
                const MeshBuffers& b = *mb;
                gl::BindVertexArray(b.vao);
                m->bindInstances(c);
                gl::DrawElementsInstanced(GL_TRIANGLES, b.indexCount, GL_UNSIGNED_INT, nullptr,
                                          GLsizei(c.count));
                break;
            }
            case DrawKind::MergedMesh:
                gl::Enable(GL_CULL_FACE);
                gl::UseProgram(m->mesh.id);
                gl::BindVertexArray(m->mergedVao);
                gl::VertexAttrib4f(3, 1, 0, 0, 0);
                gl::VertexAttrib4f(4, 0, 1, 0, 0);
                gl::VertexAttrib4f(5, 0, 0, 1, 0);
                gl::VertexAttrib4f(7, 1, 1, 0, 0);
                gl::VertexAttrib4f(9, 0, 0, 0, 0);
                gl::DrawElements(GL_TRIANGLES, GLsizei(c.count), GL_UNSIGNED_INT,
                                 (void*)(size_t(c.first) * sizeof(uint32_t)));
                break;
            case DrawKind::FxQuads:
                gl::Disable(GL_CULL_FACE);
                gl::UseProgram(m->fx.id);
                gl::BindVertexArray(m->fxVao);
                gl::DrawElements(GL_TRIANGLES, GLsizei(c.count * 6), GL_UNSIGNED_INT,
                                 (void*)(size_t(c.first) * 6 * sizeof(uint32_t)));
                break;
            case DrawKind::Lines:
                gl::Disable(GL_CULL_FACE);
                gl::UseProgram(m->fx.id);
                gl::BindVertexArray(m->lineVao);
                gl::DrawArrays(GL_LINES, GLint(c.first), GLsizei(c.count));
                break;
            }
            ++m_drawCalls;
        }
    }

    // The UI over everything.
    gl::Viewport(0, 0, sw, sh);
    gl::Disable(GL_DEPTH_TEST);
    gl::Disable(GL_CULL_FACE);
    gl::Disable(GL_POLYGON_OFFSET_FILL);
    gl::DepthMask(GL_FALSE);
    m->setBlend(BlendMode::Alpha);
    if (!list.ui.commands().empty()) {
        gl::UseProgram(m->ui.id);
        gl::Uniform2f(m->ui.screen, float(sw), float(sh));
        gl::BindVertexArray(m->uiVao);
        for (const UiCommand& c : list.ui.commands()) {
            if (c.quadCount == 0) continue;
            GLuint atlasId = m->atlasTexture(c.atlas);
            gl::ActiveTexture(GL_TEXTURE0);
            gl::BindTexture(GL_TEXTURE_2D, atlasId);
            if (c.clipped) {
                gl::Enable(GL_SCISSOR_TEST);
                gl::Scissor(c.clip[0], c.clip[1], c.clip[2], c.clip[3]);
            } else {
                gl::Disable(GL_SCISSOR_TEST);
            }
            // World canvases against the last camera's depth, which is still in the buffer.
            if (c.depthTest) {
                gl::Enable(GL_DEPTH_TEST);
                gl::DepthFunc(GL_LEQUAL);
            } else {
                gl::Disable(GL_DEPTH_TEST);
            }
            gl::ActiveTexture(GL_TEXTURE1);
            gl::BindTexture(GL_TEXTURE_2D, m->textureFor(c.texture, textures));
            gl::DrawElements(GL_TRIANGLES, GLsizei(c.quadCount * 6), GL_UNSIGNED_INT,
                             (void*)(size_t(c.firstQuad) * 6 * sizeof(uint32_t)));
            ++m_drawCalls;
        }
        gl::Disable(GL_SCISSOR_TEST);
    }
    gl::DepthMask(GL_TRUE);
    gl::BindVertexArray(0);
}

Bitmap GlRenderer::readPixels(int width, int height) const {
    Bitmap img;
    if (!m->ready || width <= 0 || height <= 0) return img;
    img.width = width;
    img.height = height;
    img.rgba.resize(size_t(width) * size_t(height) * 4);
    std::vector<uint8_t> raw(img.rgba.size());
    gl::PixelStorei(GL_PACK_ALIGNMENT, 1);
    gl::Finish();
    gl::ReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
    size_t row = size_t(width) * 4;
    for (int y = 0; y < height; ++y)
        std::copy_n(&raw[size_t(height - 1 - y) * row], row, &img.rgba[size_t(y) * row]);
    for (size_t i = 3; i < img.rgba.size(); i += 4)
        img.rgba[i] = 255;
    return img;
}

std::string GlRenderer::description() const {
    if (!m->ready) return "no context";
    auto str = [](GLenum e) {
        const GLubyte* s = gl::GetString(e);
        return s ? std::string(reinterpret_cast<const char*>(s)) : std::string("?");
    };
    return str(GL_RENDERER) + ", " + str(GL_VERSION);
}

} // namespace engine
