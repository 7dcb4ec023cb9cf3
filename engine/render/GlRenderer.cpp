/*
 * Draws one frame's DrawList through OpenGL. Impl owns the GL ids and caches behind the public
 * methods. initialize loads the entry points, picks the scene buffer's format, links the programs
 * and builds the fixed buffers; render needs that to have succeeded and otherwise draws nothing.
 * Each render updates the texture arrays, uploads the frame's vertices and instances, draws each
 * camera's shadow maps and then its commands into the scene buffer, puts that buffer on the screen
 * through the post pass and finishes with the UI. Meshes and font atlases are uploaded on first
 * use and kept until release.
 */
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

// The display's tone curve (filmic, then gamma 2.2) and its inverse. With a high-range scene
// buffer (HDR_TARGET) surfaces write linear light and the full-screen pass applies the curve once;
// opaque colours given for the display (unlit surfaces, the sky) are written as the value the curve
// turns back into them, so they show as they are. Blended ones (particles, glass, decals, lines) are
// light of their colour, as bright as a white surface in full light at most, blended and summed in
// linear light before the curve: thin layers over dark show stronger than blending display colours
// did, and bright piles roll off instead of clipping. Without such a buffer the surfaces apply the
// curve themselves and blend in display colours, as before.
const char* kTone = R"(
vec3 filmic(vec3 x) {
    return clamp((x * (2.51 * x + 0.03)) / (x * (2.43 * x + 0.59) + 0.14), 0.0, 1.0);
}
vec3 fromDisplay(vec3 c) {
    vec3 y = pow(clamp(c, 0.0, 1.0), vec3(2.2));
    vec3 a = 2.43 * y - 2.51, b = 0.59 * y - 0.03, k = 0.14 * y;
    return (-b - sqrt(max(b * b - 4.0 * a * k, vec3(0.0)))) / (2.0 * a);
}
#ifdef HDR_TARGET
vec3 sceneColor(vec3 display) { return fromDisplay(display); }
vec3 blendedColor(vec3 display) { return pow(max(display, vec3(0.0)), vec3(2.2)); }
#else
vec3 sceneColor(vec3 display) { return display; }
vec3 blendedColor(vec3 display) { return display; }
#endif
)";

// Fog by distance from the camera rather than by depth, so turning the camera does not change it.
// The result of fogVisibility is the share of the surface's own colour that is kept: with linear
// fog from 10 to 50, a point at 20 keeps (50 - 20) / (50 - 10) = 0.75. With density 0.02 both
// exponential forms keep about 0.37 at 50. A negative mode means no fog. compile pastes this in
// after kTone when its withFog argument is set.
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
// with a smooth fall-off to their range, emission; then fog, on the colour the display shows.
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
uniform int uBlended;
uniform int uPointCount;
uniform vec4 uPointPosition[8]; // xyz, range
uniform vec4 uPointColor[8];    // linear
uniform highp sampler2DArrayShadow uShadowMap; // a layer per cascade, the nearest first
uniform mat4 uShadowMatrix[2];
uniform vec4 uCascade[2];   // texel size, depth range, in metres
uniform vec4 uShadowParams; // cascades (0: none), unused, fade-out distance, strength
uniform highp sampler2DArrayShadow uPointShadowMap; // a layer per face: +x, -x, +y, -y, +z, -z
uniform mat4 uPointShadowMatrix[6];
uniform vec4 uPointShadow; // the shadowing light's index (-1: none), texel size per metre away, strength
layout(location = 0) out vec4 oColor;
// Where this point falls in cascade i's map, looked up a little off the surface along its normal.
vec3 shadowCoord(int i, vec3 n) {
    vec4 c = uShadowMatrix[i] * vec4(vWorld + n * (uCascade[i].x * 1.5), 1.0);
    return c.xyz / c.w * 0.5 + 0.5;
}
// Below 1 inside the map's square.
float mapEdge(vec3 s) { return max(abs(s.x * 2.0 - 1.0), abs(s.y * 2.0 - 1.0)); }
// Sunlight reaching the point in cascade i, compared a little nearer the light (more on surfaces
// turned from it, no acne; in texels, so the sharper map lifts less) over 3 x 3 filtered taps.
float cascadeLight(int i, vec3 s, float nl) {
    if (mapEdge(s) >= 1.0 || s.z >= 1.0) return 1.0;
    float bias = uCascade[i].x * (2.5 + 7.5 * (1.0 - nl)) / uCascade[i].y;
    vec2 texel = 1.0 / vec2(textureSize(uShadowMap, 0).xy);
    float lit = 0.0;
    for (int y = -1; y <= 1; ++y)
        for (int x = -1; x <= 1; ++x)
            lit += texture(uShadowMap, vec4(s.xy + vec2(float(x), float(y)) * texel, float(i), s.z - bias));
    return lit / 9.0;
}
// How much sunlight reaches this point: 1 in the open. The near map where it reaches, blended into
// the far one over its outer fifth, so the split never shows as a line.
float sunShadow(vec3 n, float nl) {
    if (uShadowParams.x < 0.5 || mod(floor(vSurface.w * 0.5 + 0.125), 2.0) < 0.5) return 1.0;
    int last = int(uShadowParams.x + 0.5) - 1;
    float lit;
    vec3 s = shadowCoord(0, n);
    float edge = mapEdge(s);
    if (last > 0 && edge < 1.0) {
        lit = cascadeLight(0, s, nl);
        float w = smoothstep(0.8, 1.0, edge);
        if (w > 0.0) lit = mix(lit, cascadeLight(last, shadowCoord(last, n), nl), w);
    } else {
        lit = last > 0 ? cascadeLight(last, shadowCoord(last, n), nl) : cascadeLight(0, s, nl);
    }
    float fade = smoothstep(uShadowParams.z * 0.8, uShadowParams.z, length(vWorld - uCameraPosition));
    return mix(1.0 - uShadowParams.w * (1.0 - lit), 1.0, fade);
}
// How much of the shadowing point light reaches this point: looked up in the face its direction
// falls in, off the surface and toward the light by a texel or two of that face at this distance.
float pointShadow(vec3 n, vec3 light) {
    if (mod(floor(vSurface.w * 0.5 + 0.125), 2.0) < 0.5) return 1.0;
    vec3 d = vWorld - light;
    float dist = length(d);
    float texelHere = dist * uPointShadow.y;
    vec3 p = vWorld + n * (texelHere * 1.5) - d / max(dist, 1e-4) * (texelHere * 2.0);
    vec3 q = p - light, a = abs(q);
    int face = a.x >= a.y && a.x >= a.z ? (q.x > 0.0 ? 0 : 1) : (a.y >= a.z ? (q.y > 0.0 ? 2 : 3) : (q.z > 0.0 ? 4 : 5));
    vec4 c = uPointShadowMatrix[face] * vec4(p, 1.0);
    vec3 s = c.xyz / c.w * 0.5 + 0.5;
    if (s.z >= 1.0 || c.w <= 0.0) return 1.0;
    vec2 texel = 1.0 / vec2(textureSize(uPointShadowMap, 0).xy);
    float lit = 0.0;
    for (int y = -1; y <= 1; ++y)
        for (int x = -1; x <= 1; ++x)
            lit += texture(uPointShadowMap, vec4(s.xy + vec2(float(x), float(y)) * texel, float(face), s.z));
    return 1.0 - uPointShadow.z * (1.0 - lit / 9.0);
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
            if (float(i) == uPointShadow.x && fall > 0.0) c *= pointShadow(n, uPointPosition[i].xyz);
            light += c * pnl;
            shine += c * (pnl > 0.0 ? pow(max(dot(n, normalize(pl + v)), 0.0), exponent) * pnl : 0.0);
        }
        vec3 hdr = (base * light + shine * specular + vEmission.rgb) * uExposure;
#ifdef HDR_TARGET
        // Fogged as the display would show it, so that distance fades as it always did.
        color = uFogMode < 0 ? hdr : fromDisplay(applyFog(pow(filmic(hdr), vec3(1.0 / 2.2)), vWorld));
#else
        color = applyFog(pow(filmic(hdr), vec3(1.0 / 2.2)), vWorld);
#endif
    } else {
        color = uBlended > 0 ? blendedColor(color) : sceneColor(color);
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

// Writes no colour: the shadow framebuffers have just a depth attachment, which the rasteriser
// fills by itself. The empty main is still needed, because link attaches both stages and OpenGL ES
// does not link a program without a fragment shader.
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

// The view direction is the difference of the pixel's points on the far and near planes, so the
// camera's position drops out. Upward the colour runs from horizon to zenith; downward it has
// fully reached the ground colour at h = -1/6. The sun's disc is cut off just below the horizon by
// the step, and fog is strongest at the horizon and gone at h = 0.35. The mixing is done in
// display colours, and sceneColor converts the result once at the end.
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
    oColor = vec4(sceneColor(c), 1.0);
}
)";

// The vertices are already in world space, so there is no model matrix. Quads and lines share this
// program because both use the FxVertex layout; the world position is passed on for the fog.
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

// The colour goes through blendedColor before the fog, so fog is mixed in the scene buffer's own
// space. With a high-range buffer the fog colour therefore has to arrive converted, which
// setPassUniforms does for programs with fogInScene set. Fog changes the colour but leaves the
// alpha as it is.
const char* kFxFragment = R"(
in vec2 vUv;
in vec4 vColor;
in vec3 vWorld;
uniform sampler2D uTexture;
layout(location = 0) out vec4 oColor;
void main() {
    vec4 c = vColor * texture(uTexture, vUv);
    oColor = vec4(applyFog(blendedColor(c.rgb), vWorld), c.a);
}
)";

// The scene buffer to the screen: the tone curve, edge smoothing, the vignette and the damage flash;
// the scene's depth goes along so that world-space canvases drawn after still hide behind walls.
const char* kPostFragment = R"(
uniform sampler2D uScene;
uniform highp sampler2D uSceneDepth;
uniform vec2 uTexel; // one over the buffer's size in pixels
uniform int uFxaa;
uniform vec4 uVignette; // rgb, amount
uniform vec4 uFlash;    // rgb, amount
layout(location = 0) out vec4 oColor;
vec3 shown(vec2 uv) {
    vec3 c = texture(uScene, uv).rgb;
#ifdef HDR_TARGET
    return pow(filmic(c), vec3(1.0 / 2.2));
#else
    return c;
#endif
}
float luma(vec3 c) { return dot(c, vec3(0.299, 0.587, 0.114)); }
// Where the brightness around a pixel changes sharply, blends along the edge (the direction
// across the corner lumas' slope) over a short and a longer span, keeping the short one when the
// long one reaches past the edge's own range. Flat areas are left exactly as they are.
vec3 smoothed(vec2 uv) {
    vec3 m = shown(uv);
    float lm = luma(m);
    float nw = luma(shown(uv + vec2(-1.0, 1.0) * uTexel)), ne = luma(shown(uv + vec2(1.0, 1.0) * uTexel));
    float sw = luma(shown(uv + vec2(-1.0, -1.0) * uTexel)), se = luma(shown(uv + vec2(1.0, -1.0) * uTexel));
    float lo = min(lm, min(min(nw, ne), min(sw, se)));
    float hi = max(lm, max(max(nw, ne), max(sw, se)));
    if (hi - lo < max(0.0312, hi * 0.125)) return m;
    vec2 dir = vec2(-((nw + ne) - (sw + se)), (ne + se) - (nw + sw));
    float reduce = max((nw + ne + sw + se) * (0.25 / 8.0), 1.0 / 128.0);
    dir = clamp(dir / (min(abs(dir.x), abs(dir.y)) + reduce), vec2(-8.0), vec2(8.0)) * uTexel;
    vec3 a = 0.5 * (shown(uv + dir * (1.0 / 3.0 - 0.5)) + shown(uv + dir * (2.0 / 3.0 - 0.5)));
    vec3 b = a * 0.5 + 0.25 * (shown(uv - dir * 0.5) + shown(uv + dir * 0.5));
    float lb = luma(b);
    return (lb < lo || lb > hi) ? a : b;
}
void main() {
    vec2 uv = gl_FragCoord.xy * uTexel;
    vec3 c = uFxaa > 0 ? smoothed(uv) : shown(uv);
    // Clear in the middle, covering toward the corners.
    float t = clamp((length(uv * 2.0 - 1.0) * 0.70710678 - 0.35) / 0.65, 0.0, 1.0);
    float edge = t * t * (3.0 - 2.0 * t);
    c = mix(c, uVignette.rgb, uVignette.a * edge);
    c = mix(c, uFlash.rgb, uFlash.a * edge);
    c = mix(c, uFlash.rgb, uFlash.a * 0.2);
    oColor = vec4(c, 1.0);
    gl_FragDepth = texture(uSceneDepth, uv).r;
}
)";

// Positions are in pixels from the bottom-left corner: on a screen 1920 wide, x = 0 lands at -1, x
// = 960 at 0 and x = 1920 at 1. The depth is passed through as a finished clip-space value with w
// = 1, so it can be tested directly against the depth that the cameras left.
const char* kUiVertex = R"(
layout(location = 0) in vec2 aPosition;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColor;
layout(location = 3) in float aSprite;
layout(location = 4) in float aDepth;
uniform vec2 uScreen;
out vec2 vUv;
out vec4 vColor;
flat out float vSprite;
void main() {
    vUv = aUv;
    vColor = aColor;
    vSprite = aSprite;
    gl_Position = vec4(aPosition / uScreen * 2.0 - 1.0, aDepth, 1.0);
}
)";

// One draw can mix glyphs, sprites and plain boxes, because each vertex says which source it uses;
// 3 reads layer 2, for instance. The value is flat, so it is not interpolated, and comparing
// against 0.5 and -0.5 avoids exact float tests. The atlas has one channel, which becomes the
// alpha of a white texel, leaving the tint to the vertex colour.
const char* kUiFragment = R"(
in vec2 vUv;
in vec4 vColor;
flat in float vSprite; // 0: atlas coverage; n >= 1: layer n - 1 of the sprites; -1: white
uniform sampler2D uAtlas;
uniform mediump sampler2DArray uSprites;
layout(location = 0) out vec4 oColor;
void main() {
    vec4 t = vSprite > 0.5    ? texture(uSprites, vec3(vUv, vSprite - 1.0))
             : vSprite < -0.5 ? vec4(1.0)
                              : vec4(1.0, 1.0, 1.0, texture(uAtlas, vUv).r);
    oColor = vColor * t;
}
)";

// A linked program and its uniform locations. One record serves all the programs, and a uniform
// that a program lacks stays at -1, the value OpenGL itself reports for it, so setters test for >=
// 0. Locations belong to one link of the program and have to be looked up again after relinking.
struct Program {
    GLuint id = 0;
    GLint viewProjection = -1, texture = -1, atlas = -1, lightDirection = -1, lightColor = -1, ambient = -1,
          cameraPosition = -1, fogMode = -1, fogColor = -1, fogParams = -1, screen = -1;
    GLint groundAmbient = -1, exposure = -1, pointCount = -1, pointPosition = -1, pointColor = -1;
    GLint textureArray = -1, normalMap = -1, shadowMap = -1, shadowMatrix = -1, shadowParams = -1;
    GLint inverseViewProjection = -1, sunColor = -1, zenith = -1, horizon = -1, ground = -1, sunCos = -1,
          skyFog = -1;
    GLint pointShadowMap = -1, pointShadowMatrix = -1, pointShadow = -1;
    GLint blended = -1, cascade = -1, scene = -1, sceneDepth = -1, texel = -1, fxaa = -1, vignette = -1,
          flash = -1;
    // Blends fog with what it writes to the scene buffer (else with display colours, like the sky).
    bool fogInScene = false;
};

// The calls pass the address of the first matrix and a count, so padding inside the type would
// shift each matrix after the first.
static_assert(sizeof(Matrix4x4) == 16 * sizeof(float)); // arrays of them go to the shaders as they are

// One mesh's GPU objects. A vao of 0 means that meshFor has not built it yet, and the index count
// is kept so that a draw does not need the library's data.
struct MeshBuffers {
    GLuint vao = 0, vbo = 0, ibo = 0;
    GLsizei indexCount = 0;
};

// Display colours to linear light (intensities above 1 stay above 1).
float toLinear(float v) {
    // Has to use the same exponent as the shaders' toLinear. For example 0.5 becomes about 0.22
    // and 2 becomes about 4.6; zero and negative values give 0 instead of reaching pow.
    return v > 0 ? emath::pow(v, 2.2f) : 0.0f;
}

// Each face of a point light's shadow map, degrees (as the frame builder makes them).
constexpr float kPointShadowFov = 100;

// The scene-buffer value that the full-screen pass shows as display value v (as the shaders'
// fromDisplay).
float fromDisplay(float v) {
    // Undoes the gamma first, then solves the filmic curve y = x(2.51x + 0.03) / (x(2.43x + 0.59)
    // + 0.14) for x, which is the quadratic ax² + bx + k = 0.
    float y = emath::pow(std::clamp(v, 0.0f, 1.0f), 2.2f);
    // With y in 0..1, a lies between -2.51 and -0.08, so the division below cannot be by zero, and
    // the root with the minus sign is the one that is not negative.
    float a = 2.43f * y - 2.51f, b = 0.59f * y - 0.03f, k = 0.14f * y;
    // Traced at the ends: v = 0 gives 0, and v = 1 gives a = -0.08, b = 0.56, k = 0.14 and a
    // result of about 7.24. The constants have to stay equal to those in kTone, or clear and fog
    // colours would no longer show as given.
    return (-b - std::sqrt(std::max(b * b - 4 * a * k, 0.0f))) / (2 * a);
}

// The GPU copy of one image of the texture table. An id of 0 means it has not been made; a version
// that differs from the table's makes textureFor upload it again.
struct GlTexture {
    GLuint id = 0;
    uint32_t version = 0;
    bool failed = false;
};

// A texture array and what each of its layers holds (texture and version) on the GPU.
struct GlTextureArray {
    // Stays the same when the array grows; just the storage behind it is replaced.
    GLuint id = 0;
    // Layers allocated, which can be more than the table's array uses at the moment.
    int capacity = 0;
    // One entry per allocated layer. The pair of the white texture and version 0 marks a layer
    // that has had no upload since the storage was made.
    std::vector<std::pair<TextureId, uint32_t>> uploaded;
};

// Rows bottom to top, so texture coordinate (0, 0) is the picture's bottom-left corner.
void flipRows(const Bitmap& img, std::vector<uint8_t>& out) {
    // Expects four bytes per pixel with no gap between rows. The caller passes a buffer it keeps,
    // so repeated uploads can reuse the memory. In an image three rows high, row 0 goes to row 2,
    // row 1 stays and row 2 goes to row 0.
    out.resize(img.rgba.size());
    size_t row = size_t(img.width) * 4;
    for (int y = 0; y < img.height; ++y)
        std::copy_n(&img.rgba[size_t(y) * row], row, &out[size_t(img.height - 1 - y) * row]);
}

// Acts on the texture bound to the target on the active unit. The minifying filter reads mip
// levels, so a texture set up here also needs GenerateMipmap before it is drawn, or OpenGL treats
// it as incomplete.
void setTiledFilters(GLenum target) {
    gl::TexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    gl::TexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl::TexParameteri(target, GL_TEXTURE_WRAP_S, GL_REPEAT);
    gl::TexParameteri(target, GL_TEXTURE_WRAP_T, GL_REPEAT);
}

} // namespace

// Owns the renderer's OpenGL objects and what it remembers about the driver. An id of 0 means not
// made, which is what lets release and the ensure methods run at any stage of setup. Its
// GL-calling methods need the entry points loaded and the context current.
struct GlRenderer::Impl {
    bool es = false;
    bool ready = false;
    Program mesh, fx, ui, sky, shadow, post;
    // Depth-only framebuffer and the layered texture behind the sun's shadow; drawDepth attaches
    // one layer at a time.
    GLuint shadowFbo = 0, shadowTexture = 0;
    int shadowSize = 0;   // of shadowTexture; -1: shadow maps do not work on this driver
    int shadowLayers = 0; // cascades it holds
    GLuint pointShadowFbo = 0, pointShadowTexture = 0;
    int pointShadowSize = 0; // of each face; -1: does not work on this driver
    // The scene buffer the cameras draw into: colour and depth textures the full-screen pass reads,
    // and, when multisampling, renderbuffers resolved into them.
    bool hdr = false;    // half-float colour; else 8-bit with the curve applied by the surfaces
    bool direct = false; // no scene buffer works here: cameras draw to the screen, no post pass
    // Set when the driver refuses a multisampled buffer, and kept until release, so later frames
    // go straight to single sampling.
    bool multisampleFailed = false;
    // While set, render does not use the automatic anti-aliasing; an explicit request for Fxaa
    // still applies.
    bool pictures = false;
    // Read by initialize when it picks the format, so a change takes effect at the next
    // initialize.
    bool allowHdr = true;
    GLuint sceneFbo = 0, sceneColor = 0, sceneDepth = 0;
    GLuint msFbo = 0, msColor = 0, msDepth = 0;
    // sceneSamples is what was really made (0 for a single-sampled buffer), sceneAsked what the
    // caller wanted. The starting -1 matches no request, so the first one builds the buffer.
    int sceneWidth = 0, sceneHeight = 0, sceneSamples = 0, sceneAsked = -1;
    GLuint skyVao = 0;
    std::vector<MeshBuffers> meshes; // by MeshLibrary id, made on first draw
    GLuint instanceVbo = 0;
    GLuint fxVao = 0, fxVbo = 0;
    GLuint lineVao = 0, lineVbo = 0;
    GLuint uiVao = 0, uiVbo = 0;
    GLuint mergedVao = 0, mergedVbo = 0, mergedIbo = 0;
    // Shared by the effects and UI vertex arrays, since both draw quads of four consecutive
    // vertices.
    GLuint quadIbo = 0;
    size_t quadCapacity = 0;
    GLuint white = 0;
    // One-layer arrays bound for shapes without a texture or normal map.
    GLuint whiteArray = 0, flatNormalArray = 0;
    std::vector<GlTextureArray> arrays; // by TextureTable array index
    // Scratch memory for uploads, kept between calls to save allocations; the contents mean
    // nothing once an upload is done.
    std::vector<uint8_t> flipped, spriteRow;
    GLuint atlas = 0; // a 1 x 1 full-coverage stand-in
    struct AtlasTexture {
        GLuint id = 0;
        uint32_t version = 0;
        bool uploaded = false;
    };
    // Keyed by the font's id, so several fonts can be in use in one frame without replacing each
    // other's atlas.
    std::unordered_map<uint32_t, AtlasTexture> atlases;
    std::vector<GlTexture> textures;
    std::vector<uint32_t> quadIndices;

    // The message of the last compile or link that failed, which initialize hands to its caller.
    std::string compileError;

    // Puts a shader together from a version line, the optional define, the shared tone and fog
    // code and the body. The version has to be the first thing in the source, which is why the
    // bodies do not carry one. Returns 0 with compileError set when the driver rejects it, and the
    // shader is already deleted then.
    GLuint compile(GLenum type, const char* body, bool withFog) {
        std::string src =
            es ? "#version 300 es\nprecision highp float;\nprecision highp int;\n" : "#version 330 core\n";
        // The choice of scene buffer is compiled into the shaders, so changing hdr later has no
        // effect on a program until linkPrograms builds it again.
        if (hdr) src += "#define HDR_TARGET 1\n";
        if (withFog) {
            // The tone code goes ahead of the fog and the body, because GLSL needs a function
            // declared before it is used and the bodies call both.
            src += kTone;
            src += kFog;
        }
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

    // Compiles both stages, links them and looks up the uniforms. On success the new program is
    // left in use. When linking fails, p.id keeps the failed program, and linkPrograms or release
    // deletes it later.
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
        // Attached shaders are just marked here and go away together with the program, so no
        // shader ids need to be kept.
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
        // The mesh shader calls its array sampler uTextures and the UI shader uSprites. No program
        // here has both, so they can share one field and one texture unit.
        if (p.textureArray < 0) p.textureArray = u("uSprites");
        p.normalMap = u("uNormalMaps");
        p.shadowMatrix = u("uShadowMatrix");
        p.shadowParams = u("uShadowParams");
        p.cascade = u("uCascade");
        p.blended = u("uBlended");
        p.pointShadowMap = u("uPointShadowMap");
        p.pointShadowMatrix = u("uPointShadowMatrix");
        p.pointShadow = u("uPointShadow");
        p.scene = u("uScene");
        p.sceneDepth = u("uSceneDepth");
        p.texel = u("uTexel");
        p.fxaa = u("uFxaa");
        p.vignette = u("uVignette");
        p.flash = u("uFlash");
        // glUniform calls act on the program in use, so it has to be selected before the sampler
        // units are set.
        gl::UseProgram(p.id);
        // Samplers are tied to fixed units once, and the program remembers them: 0 font atlas, 1
        // texture or texture array, 2 sun shadow map, 3 normal maps, 4 scene colour, 5 scene
        // depth, 6 point shadow map. render binds textures to these same numbers, so a change here
        // needs the matching change there.
        if (p.scene >= 0) gl::Uniform1i(p.scene, 4);
        if (p.sceneDepth >= 0) gl::Uniform1i(p.sceneDepth, 5);
        if (p.pointShadowMap >= 0) gl::Uniform1i(p.pointShadowMap, 6);
        if (p.texture >= 0) gl::Uniform1i(p.texture, 1);
        if (p.textureArray >= 0) gl::Uniform1i(p.textureArray, 1);
        if (p.atlas >= 0) gl::Uniform1i(p.atlas, 0);
        if (p.shadowMap >= 0) gl::Uniform1i(p.shadowMap, 2);
        if (p.normalMap >= 0) gl::Uniform1i(p.normalMap, 3);
        return true;
    }

    // Makes the shared index buffer long enough for the given number of quads. It grows and does
    // not shrink, so most calls return at once. The effects vertex array and the index buffer must
    // exist before the first call.
    void ensureQuadIndices(size_t quads) {
        if (quads <= quadCapacity) return;
        // Doubling keeps regrowth rare: from a capacity of 1024, a request for 3000 quads goes
        // through 2048 to 4096.
        size_t cap = std::max<size_t>(1024, quadCapacity);
        while (cap < quads)
            cap *= 2;
        quadIndices.resize(cap * 6);
        for (size_t q = 0; q < cap; ++q) {
            auto b = uint32_t(q * 4);
            uint32_t* i = &quadIndices[q * 6];
            // Two triangles share the corner pair 0 and 2. Quad 2, for instance, starts at vertex
            // 8 and gets 8, 9, 10 and 8, 10, 11, so the four vertices have to be stored in order
            // around the quad.
            i[0] = b, i[1] = b + 1, i[2] = b + 2, i[3] = b, i[4] = b + 2, i[5] = b + 3;
        }
        // Through the element target inside a vertex array that uses it: core profiles bind element
        // buffers only inside one, and WebGL never lets an element buffer be bound as an array one.
        gl::BindVertexArray(fxVao);
        // The buffer keeps its id while its storage is replaced, so the UI's vertex array, which
        // refers to the same buffer, sees the longer list as well.
        gl::BindBuffer(GL_ELEMENT_ARRAY_BUFFER, quadIbo);
        gl::BufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(quadIndices.size() * sizeof(uint32_t)),
                       quadIndices.data(), GL_STATIC_DRAW);
        // Unbound so that a later element buffer binding does not change the effects vertex array
        // by accident.
        gl::BindVertexArray(0);
        quadCapacity = cap;
    }

    // Returns the GL texture for a table image, uploading it on first use or after a version
    // change. The upload binds on whichever unit is active, so the caller selects the unit first
    // and binds the returned id itself.
    GLuint textureFor(TextureId id, TextureTable& table) {
        if (id == kWhiteTexture) return white;
        if (id >= textures.size()) textures.resize(size_t(id) + 1);
        GlTexture& t = textures[id];
        const Bitmap* img = table.image(id);
        // An id without an image draws white. Nothing is recorded for it, so the table is asked
        // again on the next call.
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
            // The power of two is cut down to what fits the byte budget and the layer limit, but
            // not below the layers actually needed. For n = 5 the start value is 8: with room for
            // 6 layers it becomes 6, and with room for 4 it is raised back to 5.
            cap = std::max(
                n, std::min(cap, int(std::clamp<size_t>(kMaxArrayBytes / layerBytes, 1, kMaxArrayLayers))));
            if (!g.id) gl::GenTextures(1, &g.id);
            gl::BindTexture(GL_TEXTURE_2D_ARRAY, g.id);
            // New storage starts without the old contents, even though the id stays.
            gl::TexImage3D(GL_TEXTURE_2D_ARRAY, 0, GL_RGBA8, arr->width, arr->height, cap, 0, GL_RGBA,
                           GL_UNSIGNED_BYTE, nullptr);
            setTiledFilters(GL_TEXTURE_2D_ARRAY);
            // Sprites are not tiled. With repeat, filtering at one edge would mix in texels from
            // the opposite edge.
            if (arr->sprites) {
                gl::TexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
                gl::TexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            }
            g.capacity = cap;
            // Forgets what the old storage held, so the loop below uploads each layer that has an
            // image again.
            g.uploaded.assign(size_t(cap), {kWhiteTexture, 0});
            dirty = true; // a fresh level 0 needs its mip levels
        }
        gl::PixelStorei(GL_UNPACK_ALIGNMENT, 1);
        for (int l = 0; l < n; ++l) {
            TextureId id = arr->layers[size_t(l)];
            std::pair<TextureId, uint32_t> now{id, table.version(id)};
            // Comparing id and version together catches both another image moving into the layer
            // and a new version of the same one.
            if (id == kWhiteTexture || g.uploaded[size_t(l)] == now) continue;
            // Recorded before the image is checked, so one that is missing or has the wrong size
            // is not tried again each frame, but when its id or version changes.
            g.uploaded[size_t(l)] = now;
            const Bitmap* img = table.image(id);
            if (!img) continue;
            if (arr->sprites) {
                // A sprite may be smaller than its layer, and fillSpriteLayer pads it. One that is
                // larger would write past the row it is copied into.
                if (img->width > arr->width || img->height > arr->height) continue;
                fillSpriteLayer(*img, arr->width, arr->height);
            } else {
                // Tiled textures need the exact size, since repeating works on the whole layer and
                // padding would show up as a seam.
                if (img->width != arr->width || img->height != arr->height) continue;
                flipRows(*img, flipped);
            }
            gl::BindTexture(GL_TEXTURE_2D_ARRAY, g.id);
            gl::TexSubImage3D(GL_TEXTURE_2D_ARRAY, 0, 0, 0, l, arr->width, arr->height, 1, GL_RGBA,
                              GL_UNSIGNED_BYTE, flipped.data());
            dirty = true;
        }
        // Done once after the loop, because GenerateMipmap rebuilds the levels of the whole array,
        // not of one layer.
        if (dirty) {
            gl::BindTexture(GL_TEXTURE_2D_ARRAY, g.id);
            gl::GenerateMipmap(GL_TEXTURE_2D_ARRAY);
        }
    }

    // An image in the bottom-left corner of a layer (rows bottom to top), its last column and row
    // drawn out to the layer's edges so that filtering and mip levels see its own border.
    void fillSpriteLayer(const Bitmap& img, int side, int sideY) {
        // The image must have at least one pixel and be no larger than the layer. A 3 x 2 image in
        // a 4 x 4 layer gets column 2 repeated into column 3, and its row 1 repeated into rows 2
        // and 3. The result is left in flipped, ready for the upload.
        flipRows(img, spriteRow);
        flipped.resize(size_t(side) * size_t(sideY) * 4);
        auto w = size_t(img.width), h = size_t(img.height);
        for (size_t y = 0; y < size_t(sideY); ++y) {
            // Rows above the image reuse its last row, so the column padding below fills the
            // corner too.
            const uint8_t* src = &spriteRow[std::min(y, h - 1) * w * 4];
            uint8_t* dst = &flipped[y * size_t(side) * 4];
            std::copy_n(src, w * 4, dst);
            for (size_t x = w; x < size_t(side); ++x)
                std::copy_n(src + (w - 1) * 4, 4, dst + x * 4);
        }
    }

    GLuint arrayTexture(uint32_t index, GLuint none) const {
        return index != kNoTextureArray && index < arrays.size() && arrays[index].id ? arrays[index].id
                                                                                     : none;
    }

    // The coverage atlas of a font, uploaded again whenever it has new glyphs.
    GLuint atlasTexture(GlyphAtlas* font) {
        // Without a font the full-coverage texel is used, so the shader's atlas lookup gives an
        // alpha of 1.
        if (!font) return atlas;
        AtlasTexture& t = atlases[font->id()];
        if (!t.id) gl::GenTextures(1, &t.id);
        // The uploaded flag covers the first call: the stored version starts at 0, which could
        // equal the font's own version before anything was sent.
        if (t.version == font->atlasVersion() && t.uploaded) return t.id;
        gl::ActiveTexture(GL_TEXTURE0);
        gl::BindTexture(GL_TEXTURE_2D, t.id);
        // The atlas has one byte per pixel. With OpenGL's default alignment of 4, a width such as
        // 5 would be read as 8 bytes per row and the glyphs would come out slanted.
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
        // The returned pointer points into this vector, so it holds just until a later call makes
        // the vector grow. It is null when the library has no data for the id.
        if (id >= meshes.size()) meshes.resize(size_t(id) + 1);
        MeshBuffers& b = meshes[id];
        // A built mesh is not compared with the library again, so changes to its data after the
        // first draw do not reach the GPU.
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
        // The element buffer binding is stored in the vertex array, so the vertex array has to be
        // bound before this line.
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
        // Attributes 3 to 10 advance once per instance instead of once per vertex. They have no
        // buffer yet: bindInstances points them at the right run, and has to do so before each
        // draw of this mesh.
        for (GLuint a = 3; a <= 10; ++a) {
            gl::EnableVertexAttribArray(a);
            gl::VertexAttribDivisor(a, 1);
        }
        b.indexCount = GLsizei(data->indices.size());
        return &b;
    }

    // Colours are not premultiplied, so the source is weighted by its alpha here. Alpha has its
    // own factors: normal blending over an opaque pixel with source alpha 0.25 gives 0.25 + 0.75 =
    // 1, so the target stays opaque, and additive blending leaves the target's alpha alone.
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

    // Sends a camera's values to whichever of the program's uniforms exist, and leaves the program
    // in use. Programs keep their uniforms, so once per camera is enough for each program. It has
    // to run after the pass's shadow maps were made, because it reads their sizes to decide
    // whether shadows are on.
    void setPassUniforms(const Program& p, const CameraPass& pass) {
        gl::UseProgram(p.id);
        if (p.viewProjection >= 0) gl::UniformMatrix4fv(p.viewProjection, 1, GL_FALSE, pass.viewProjection.m);
        if (p.lightDirection >= 0)
            gl::Uniform3f(p.lightDirection, pass.lightDirection.x, pass.lightDirection.y,
                          pass.lightDirection.z);
        // Colours arrive as display values. Those that light surfaces are converted to linear
        // light, and those that the sky shows directly are sent as they are by display3.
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
            // Filled with zeros because the whole array is uploaded, including unused slots.
            // pointLightCount must not exceed kMaxPointLights, which sizes both arrays here, and
            // the shader declares eight slots to receive them.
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
        // The same light colour as above, but unconverted: the sky mixes in display colours, while
        // the mesh shader computes in linear light.
        display3(p.sunColor, pass.lightColor);
        display3(p.zenith, pass.skyZenith);
        display3(p.horizon, pass.skyHorizon);
        display3(p.ground, pass.skyGround);
        if (p.sunCos >= 0) gl::Uniform1f(p.sunCos, pass.sunCos);
        if (p.skyFog >= 0) gl::Uniform1f(p.skyFog, pass.skyFog);
        // Off when the pass wants no shadows, when the driver refused the map (size -1) or when
        // the map has too few layers. A cascade count of 0 is then sent, and the mesh shader
        // treats the sun as unblocked.
        bool shadows = pass.shadowMapSize > 0 && shadowSize > 0 && shadowLayers >= pass.shadowCascades;
        if (p.shadowMatrix >= 0)
            gl::UniformMatrix4fv(p.shadowMatrix, kMaxShadowCascades, GL_FALSE,
                                 pass.shadowViewProjection[0].m);
        if (p.cascade >= 0) {
            float cascade[kMaxShadowCascades * 4] = {};
            for (int i = 0; i < kMaxShadowCascades; ++i) {
                cascade[i * 4] = pass.shadowTexel[i];
                // The shader divides its depth bias by this range, so it is kept above zero even
                // for cascades the pass does not use.
                cascade[i * 4 + 1] = std::max(pass.shadowDepthRange[i], 1e-3f);
            }
            gl::Uniform4fv(p.cascade, kMaxShadowCascades, cascade);
        }
        if (p.pointShadow >= 0) {
            bool on = pass.pointShadowLight >= 0 && pass.pointShadowSize > 0 &&
                      pointShadowSize == pass.pointShadowSize;
            // Width of one shadow texel at a distance of 1, which the shader multiplies by the
            // real distance. A 100 degree face is 2 tan 50° = 2.38 wide there, so at 1024 texels
            // each covers about 0.0023. The angle exceeds the 90 degrees a cube face needs, which
            // leaves room for the filter's taps near the edges.
            float perMetre =
                on ? 2 * emath::tan(kPointShadowFov * 0.5f * kDeg2Rad) / float(pass.pointShadowSize) : 0;
            // An index of -1 equals none of the shader's loop counters, so no light looks up the
            // map.
            gl::Uniform4f(p.pointShadow, on ? float(pass.pointShadowLight) : -1.0f, perMetre,
                          pass.shadowStrength, 0);
            gl::UniformMatrix4fv(p.pointShadowMatrix, 6, GL_FALSE, pass.pointShadowViewProjection[0].m);
        }
        if (p.shadowParams >= 0)
            gl::Uniform4f(p.shadowParams, shadows ? float(pass.shadowCascades) : 0.0f, 0, pass.shadowDistance,
                          pass.shadowStrength);
        if (p.cameraPosition >= 0)
            gl::Uniform3f(p.cameraPosition, pass.cameraPosition.x, pass.cameraPosition.y,
                          pass.cameraPosition.z);
        // The enum's number is used directly as the mode, so its values have to agree with the
        // tests in kFog: negative none, 0 linear, 1 exponential, and above that squared.
        if (p.fogMode >= 0) gl::Uniform1i(p.fogMode, int(pass.fog));
        if (p.fogColor >= 0) {
            Color f = pass.fogColor;
            // The effects shader mixes fog straight into the linear scene buffer and needs the
            // colour in that form. Meshes and the sky mix fog in display colours and convert
            // afterwards, so converting for them here would apply the curve twice.
            if (hdr && p.fogInScene) f = Color(fromDisplay(f.r), fromDisplay(f.g), fromDisplay(f.b), f.a);
            gl::Uniform4f(p.fogColor, f.r, f.g, f.b, f.a);
        }
        if (p.fogParams >= 0) gl::Uniform3f(p.fogParams, pass.fogDensity, pass.fogStart, pass.fogEnd);
    }

    // (Re)allocates a depth texture array bound on `unit`, filtered and compared on lookup.
    static void allocateDepthArray(GLuint& texture, GLenum unit, int size, int layers) {
        // The id is kept when the size changes. The texture stays bound on the given unit, and
        // that unit stays active.
        if (!texture) gl::GenTextures(1, &texture);
        gl::ActiveTexture(unit);
        gl::BindTexture(GL_TEXTURE_2D_ARRAY, texture);
        gl::TexImage3D(GL_TEXTURE_2D_ARRAY, 0, GL_DEPTH_COMPONENT24, size, size, layers, 0,
                       GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, nullptr);
        gl::TexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        gl::TexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        gl::TexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        gl::TexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // With comparison on, a lookup returns how much of the filtered area passes the test
        // instead of a depth. LEQUAL passes where the point is no farther from the light than the
        // stored surface, so 1 means lit.
        gl::TexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
        gl::TexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    }

    // Depth textures of `size` texels a side, a layer per cascade, compared on lookup; false when
    // the driver cannot render into them (then no shadows, for good).
    bool ensureShadowMap(int size, int layers) {
        // A size of -1 records an earlier refusal, so the driver is not asked again on each frame.
        if (shadowSize < 0) return false;
        layers = std::clamp(layers, 1, kMaxShadowCascades);
        if (shadowSize == size && shadowLayers == layers && (shadowFbo || size <= 1)) return true;
        allocateDepthArray(shadowTexture, GL_TEXTURE2, size, layers);
        shadowSize = size;
        shadowLayers = layers;
        if (size <= 1) return true; // the stand-in bound while no pass has shadows
        if (!shadowFbo) gl::GenFramebuffers(1, &shadowFbo);
        gl::BindFramebuffer(GL_FRAMEBUFFER, shadowFbo);
        bool ok = true;
        // Tests each layer, since each gets rendered to in turn. The framebuffer stays bound
        // afterwards, so a caller has to bind its own target again.
        for (int l = layers - 1; l >= 0 && ok; --l) {
            gl::FramebufferTextureLayer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, shadowTexture, 0, l);
            // There is no colour attachment. Unless drawing and reading colour are switched off,
            // desktop OpenGL 3.3 reports the framebuffer as incomplete.
            GLenum none = GL_NONE;
            gl::DrawBuffers(1, &none);
            gl::ReadBuffer(GL_NONE);
            ok = gl::CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        }
        if (!ok) shadowSize = -1;
        return ok;
    }

    // Every program, for the scene buffer chosen (hdr); false with compileError.
    bool linkPrograms() {
        // Runs at setup and again when render falls back to 8 bits, so programs from an earlier
        // link are deleted first.
        for (Program* p : {&mesh, &post, &fx, &ui, &sky, &shadow}) {
            if (p->id) gl::DeleteProgram(p->id);
            *p = {};
        }
        // Set after the loop, because resetting the record clears it.
        fx.fogInScene = true;
        // Stops at the first failure, leaving the remaining programs with an id of 0. The post
        // pass borrows the sky's vertex shader, which needs no vertex data and covers the viewport
        // with one triangle.
        return link(mesh, kMeshVertex, kMeshFragment, true) && link(post, kSkyVertex, kPostFragment, true) &&
               link(fx, kFxVertex, kFxFragment, true) && link(ui, kUiVertex, kUiFragment, false) &&
               link(sky, kSkyVertex, kSkyFragment, true) &&
               link(shadow, kShadowVertex, kShadowFragment, false);
    }

    // Whether the scene buffer can hold half floats: always on desktop OpenGL 3.3, with
    // EXT_color_buffer_float on OpenGL ES 3.0 and WebGL 2; and the driver must take it.
    bool halfFloatRenders() {
        // On OpenGL ES the extension has to be listed, and then the same trial as on desktop
        // decides: a tiny half-float texture is attached to a framebuffer and checked for
        // completeness.
        if (es) {
            GLint n = 0;
            gl::GetIntegerv(GL_NUM_EXTENSIONS, &n);
            bool listed = false;
            for (GLint i = 0; i < n && !listed; ++i) {
                const GLubyte* e = gl::GetStringi(GL_EXTENSIONS, GLuint(i));
                listed =
                    e && std::string_view(reinterpret_cast<const char*>(e)) == "GL_EXT_color_buffer_float";
            }
            if (!listed) return false;
        }
        GLint bound = 0;
        // The window library's framebuffer is not 0 on each platform, so the current one is
        // remembered and put back.
        gl::GetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
        GLuint tex = 0, fbo = 0;
        gl::GenTextures(1, &tex);
        gl::BindTexture(GL_TEXTURE_2D, tex);
        gl::TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA16F, 4, 4, 0, GL_RGBA, GL_HALF_FLOAT, nullptr);
        gl::GenFramebuffers(1, &fbo);
        gl::BindFramebuffer(GL_FRAMEBUFFER, fbo);
        gl::FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
        bool ok = gl::CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        gl::BindFramebuffer(GL_FRAMEBUFFER, GLuint(bound));
        gl::DeleteFramebuffers(1, &fbo);
        gl::DeleteTextures(1, &tex);
        // A refused trial leaves errors queued. They are read off here, or the error check at the
        // end of initialize would report them as a failed setup.
        while (gl::GetError() != GL_NO_ERROR) {
        }
        return ok;
    }

    // Six depth layers of `size` texels a side for the shadowing point light; false when the
    // driver cannot render into them (then no point shadows, for good).
    bool ensurePointShadowMap(int size) {
        // Works like ensureShadowMap, including the lasting -1 after a refusal, but with a fixed
        // six layers.
        if (pointShadowSize < 0) return false;
        if (pointShadowSize == size && (pointShadowFbo || size <= 1)) return true;
        allocateDepthArray(pointShadowTexture, GL_TEXTURE6, size, 6);
        pointShadowSize = size;
        if (size <= 1) return true; // the stand-in bound while no pass has one
        if (!pointShadowFbo) gl::GenFramebuffers(1, &pointShadowFbo);
        gl::BindFramebuffer(GL_FRAMEBUFFER, pointShadowFbo);
        // One layer is tested on behalf of the six, which share format and size; drawDepth
        // attaches the others as it goes.
        gl::FramebufferTextureLayer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, pointShadowTexture, 0, 0);
        GLenum none = GL_NONE;
        gl::DrawBuffers(1, &none);
        gl::ReadBuffer(GL_NONE);
        bool ok = gl::CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        if (!ok) pointShadowSize = -1;
        return ok;
    }

    // Skips ids that are 0, so it also tidies up a buffer that was just partly made. Resetting
    // sceneAsked makes the next ensureSceneBuffer build a new one. The note that multisampling
    // failed is left in place.
    void deleteSceneBuffer() {
        GLuint fbos[] = {sceneFbo, msFbo};
        for (GLuint f : fbos)
            if (f) gl::DeleteFramebuffers(1, &f);
        GLuint tex[] = {sceneColor, sceneDepth};
        for (GLuint t : tex)
            if (t) gl::DeleteTextures(1, &t);
        GLuint rbs[] = {msColor, msDepth};
        for (GLuint r : rbs)
            if (r) gl::DeleteRenderbuffers(1, &r);
        sceneFbo = sceneColor = sceneDepth = msFbo = msColor = msDepth = 0;
        sceneWidth = sceneHeight = sceneSamples = 0;
        sceneAsked = -1;
    }

    // Makes the scene buffer `w` x `h` with `samples` per pixel (0: none); false when even the
    // single-sampled one is refused. A multisampled one the driver refuses is not asked for again.
    bool ensureSceneBuffer(int w, int h, int samples) {
        // Reuses the buffer while size and request are unchanged, and otherwise builds everything
        // anew. Single-sampled textures are made in each case, because the post pass can read
        // those but not renderbuffers; multisampled renderbuffers are added on top.
        if (multisampleFailed) samples = 0;
        // Keyed by what was asked, so a count the driver lowers is not made again each frame.
        int asked = samples;
        if (sceneFbo && sceneWidth == w && sceneHeight == h && sceneAsked == asked) return true;
        deleteSceneBuffer();
        GLenum colorFormat = hdr ? GL_RGBA16F : GL_RGBA8;
        gl::GenTextures(1, &sceneColor);
        gl::ActiveTexture(GL_TEXTURE4);
        gl::BindTexture(GL_TEXTURE_2D, sceneColor);
        gl::TexImage2D(GL_TEXTURE_2D, 0, GLint(colorFormat), w, h, 0, GL_RGBA,
                       hdr ? GL_HALF_FLOAT : GL_UNSIGNED_BYTE, nullptr);
        // Linear: the edge smoothing reads between pixels.
        gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        gl::GenTextures(1, &sceneDepth);
        gl::ActiveTexture(GL_TEXTURE5);
        gl::BindTexture(GL_TEXTURE_2D, sceneDepth);
        gl::TexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, w, h, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT,
                       nullptr);
        // Depth is copied through to the screen exactly. Averaging two neighbours would invent a
        // depth between two surfaces, and OpenGL ES does not allow linear filtering of depth
        // without comparison.
        gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        gl::GenFramebuffers(1, &sceneFbo);
        gl::BindFramebuffer(GL_FRAMEBUFFER, sceneFbo);
        gl::FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, sceneColor, 0);
        gl::FramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, sceneDepth, 0);
        GLenum color0 = GL_COLOR_ATTACHMENT0;
        gl::DrawBuffers(1, &color0);
        if (gl::CheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            deleteSceneBuffer();
            return false;
        }
        // Recorded before multisampling is tried, since the buffer is usable from here on whatever
        // comes of that.
        sceneWidth = w, sceneHeight = h;
        GLint most = 0;
        gl::GetIntegerv(GL_MAX_SAMPLES, &most);
        // Asked for 8 on a driver that stops at 4, this makes 4; sceneAsked keeps the 8, so the
        // same request next frame finds the buffer ready.
        samples = std::min(samples, int(most));
        if (samples >= 2) {
            gl::GenRenderbuffers(1, &msColor);
            gl::BindRenderbuffer(GL_RENDERBUFFER, msColor);
            // Size and formats have to equal those of the textures, because the resolving blit in
            // render does not scale and needs matching depth formats.
            gl::RenderbufferStorageMultisample(GL_RENDERBUFFER, samples, colorFormat, w, h);
            gl::GenRenderbuffers(1, &msDepth);
            gl::BindRenderbuffer(GL_RENDERBUFFER, msDepth);
            gl::RenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH_COMPONENT24, w, h);
            gl::GenFramebuffers(1, &msFbo);
            gl::BindFramebuffer(GL_FRAMEBUFFER, msFbo);
            gl::FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, msColor);
            gl::FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, msDepth);
            gl::DrawBuffers(1, &color0);
            // Allocating storage can fail with an error rather than through the completeness
            // check, so both are looked at.
            bool ok = gl::GetError() == GL_NO_ERROR &&
                      gl::CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
            if (!ok) {
                // The single-sampled buffer stays in use, and render reports and applies fxaa in
                // place of multisampling.
                multisampleFailed = true;
                gl::DeleteFramebuffers(1, &msFbo);
                gl::DeleteRenderbuffers(1, &msColor);
                gl::DeleteRenderbuffers(1, &msDepth);
                msFbo = msColor = msDepth = 0;
            }
        }
        sceneSamples = msFbo ? samples : 0;
        sceneAsked = asked;
        return true;
    }

    // Points the per-instance attributes at a command's run of instances (no base instance in
    // 3.3 / ES 3.0).
    void bindInstances(const DrawCommand& c) {
        // Each pointer call below records the buffer bound at that moment, and stores it in the
        // current vertex array. So the mesh's vertex array has to be bound first, and this buffer
        // before the pointers.
        gl::BindBuffer(GL_ARRAY_BUFFER, instanceVbo);
        // The run's start is built into the byte offsets: a command with first = 10 begins ten
        // whole instances into the buffer. The three matrix rows follow each other at 16 bytes,
        // four floats each.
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

// Makes no OpenGL calls, so a renderer can be constructed before there is a context.
GlRenderer::GlRenderer() : m(std::make_unique<Impl>()) {}

// Deletes GL objects if initialize succeeded, so the context still has to be current at that
// point.
GlRenderer::~GlRenderer() {
    release();
}

bool GlRenderer::ready() const {
    return m->ready;
}

// Can turn from true to false while running, when render finds that the half-float buffer is
// refused at the real size.
bool GlRenderer::highRange() const {
    return m->hdr;
}

// Affects just the automatic anti-aliasing, from the next render on.
void GlRenderer::setPictureMode(bool pictures) {
    m->pictures = pictures;
}

// Has no effect on a renderer that is already set up; initialize reads it, and release keeps it.
void GlRenderer::allowHighRange(bool allow) {
    m->allowHdr = allow;
}

// Sets up everything that does not depend on a frame. The context must be current. On failure the
// error text is filled and the renderer is left not ready, so render draws nothing.
bool GlRenderer::initialize(void* (*getProc)(const char*), bool es, std::string& error) {
    // Frees the objects of an earlier setup, so calling this twice does not leak them.
    release();
    const char* missing = nullptr;
    if (!gl::load(getProc, &missing)) {
        error = std::string("the OpenGL driver lacks ") + (missing ? missing : "an entry point");
        return false;
    }
    m->es = es;
    // Decided before linking, because the shaders are compiled for one kind of scene buffer.
    m->hdr = m->allowHdr && m->halfFloatRenders();
    if (!m->linkPrograms()) {
        error = m->compileError;
        m->ready = true; // so release() frees what was made
        release();
        return false;
    }

    gl::GenBuffers(1, &m->instanceVbo);
    gl::GenBuffers(1, &m->quadIbo);
    gl::GenVertexArrays(1, &m->skyVao); // draws with no attributes, but core profiles need one bound

    // Records the FxVertex layout in a vertex array. Lines pass no index buffer, since they are
    // drawn with DrawArrays.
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
        // Colours are four bytes, normalised so that 255 reaches the shader as 1.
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
        // One float feeds a vec4, and OpenGL fills the rest with 0, 0, 1. Merged shapes thus have
        // no specular highlight, and a w of 1 leaves the mesh shader's shadow-receiving and
        // normal-map tests unmet.
        gl::VertexAttribPointer(8, 1, GL_FLOAT, GL_FALSE, stride, (void*)offsetof(MergedVertex, flags));
        gl::EnableVertexAttribArray(10);
        // Again the missing parts are filled in, so the normal map's layer reads as 0.
        gl::VertexAttribPointer(10, 1, GL_FLOAT, GL_FALSE, stride, (void*)offsetof(MergedVertex, layer));
    }

    gl::GenVertexArrays(1, &m->uiVao);
    gl::GenBuffers(1, &m->uiVbo);
    gl::BindVertexArray(m->uiVao);
    gl::BindBuffer(GL_ARRAY_BUFFER, m->uiVbo);
    // Attached while the UI's vertex array is bound, which remembers it; the indices themselves
    // are uploaded by ensureQuadIndices below.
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
    // A normal map texel that points straight out of the surface: the shader turns 128, 128, 255
    // into about 0, 0, 1.
    const uint8_t up[4] = {128, 128, 255, 255};
    // One layer is enough whatever layer a shape asks for, since OpenGL clamps the layer to the
    // last one there is.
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
    // Needs the effects vertex array and the index buffer made above.
    m->ensureQuadIndices(1024);
    // One-texel maps keep a depth texture with comparison behind the shadow samplers until a pass
    // needs real ones.
    m->ensureShadowMap(1, 1);
    m->ensurePointShadowMap(1);
    // Set ahead of the error check, because release does nothing on a renderer that is not ready.
    m->ready = true;
    if (GLenum e = gl::GetError(); e != GL_NO_ERROR) {
        error = "OpenGL error " + std::to_string(e) + " while setting up";
        release();
        return false;
    }
    return true;
}

// Deletes the GL objects and returns Impl to its starting state. Does nothing before a setup, so
// the destructor and initialize can call it freely. The context that made the objects has to be
// current.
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
    delProgram(m->post);
    m->deleteSceneBuffer();
    if (m->shadowFbo) gl::DeleteFramebuffers(1, &m->shadowFbo);
    if (m->pointShadowFbo) gl::DeleteFramebuffers(1, &m->pointShadowFbo);
    if (m->pointShadowTexture) gl::DeleteTextures(1, &m->pointShadowTexture);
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
    // The reset wipes the caches and the record of what the driver refused, so the next initialize
    // tries those again. The caller's settings and the chosen format are carried across it.
    bool es = m->es, pictures = m->pictures, allowHdr = m->allowHdr, hdr = m->hdr;
    *m = Impl{};
    m->es = es;
    m->hdr = hdr;
    m->pictures = pictures;
    m->allowHdr = allowHdr;
}

// Draws the whole list to the framebuffer that is bound on entry. The GL state is set anew where
// it matters rather than assumed, because each stage leaves its own behind.
void GlRenderer::render(const DrawList& list, TextureTable& textures, MeshLibrary& meshes) {
    m_drawCalls = 0;
    if (!m->ready) return;
    // At least one pixel each way, so a minimised window does not ask for an empty buffer or
    // divide by zero.
    auto sw = GLsizei(std::max(1.0f, list.screen.x)), sh = GLsizei(std::max(1.0f, list.screen.y));

    GLint screenFbo = 0;
    // The caller's target may be a framebuffer of its own, so it is read here instead of assuming
    // 0.
    gl::GetIntegerv(GL_FRAMEBUFFER_BINDING, &screenFbo);
    // The cameras draw into the scene buffer, which the full-screen pass then puts on the screen.
    const PostEffects& post = list.post;
    bool autoAa = post.antiAliasing == AntiAliasing::Auto && !m->pictures;
    // Multisampling is used for the automatic choice alone: Auto with 4 samples asks for 4, while
    // Auto with 0 or 1, or an explicit Fxaa, asks for none.
    int samples = autoAa && post.samples >= 2 ? post.samples : 0;
    // A list without cameras needs no scene buffer; its UI goes straight to the screen.
    bool toBuffer = !list.passes.empty() && !m->direct && m->ensureSceneBuffer(sw, sh, samples);
    if (!list.passes.empty() && !toBuffer && !m->direct && m->hdr) {
        // The driver took half floats when asked at the start but not at this size: 8 bits.
        m->hdr = false;
        // The programs are linked again because the 8-bit variant is a different compilation. If
        // that fails too, the branch below gives up on the scene buffer.
        toBuffer = m->linkPrograms() && m->ensureSceneBuffer(sw, sh, samples);
    }
    if (!list.passes.empty() && !toBuffer) m->direct = true; // not even 8 bits: as before, no post pass
    GLuint sceneTarget = toBuffer ? (m->msFbo ? m->msFbo : m->sceneFbo) : GLuint(screenFbo);
    // Names what this frame really uses, not what was asked for: Auto falls to fxaa when there is
    // no multisampled buffer. The post pass reads this text to switch its smoothing.
    m_antiAliasing = !toBuffer                                             ? "none"
                     : m->msFbo                                            ? "multisampled"
                     : (post.antiAliasing == AntiAliasing::Fxaa || autoAa) ? "fxaa"
                                                                           : "none";

    // The whole screen first: cameras that clear only depth, or none at all, leave black around them.
    gl::BindFramebuffer(GL_FRAMEBUFFER, GLuint(screenFbo));
    // Clearing obeys the scissor box and the depth mask, so both are opened first or parts of the
    // last frame would remain.
    gl::Disable(GL_SCISSOR_TEST);
    gl::Viewport(0, 0, sw, sh);
    gl::DepthMask(GL_TRUE);
    gl::ClearColor(0, 0, 0, 1);
    gl::Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (sceneTarget != GLuint(screenFbo)) {
        // The scene buffer keeps its contents between frames and needs the same clear, for the
        // areas no camera covers.
        gl::BindFramebuffer(GL_FRAMEBUFFER, sceneTarget);
        gl::Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        gl::BindFramebuffer(GL_FRAMEBUFFER, GLuint(screenFbo));
    }

    for (uint32_t a = 1; a < textures.arrayCount(); ++a)
        m->updateArray(a, textures);

    // Uploads of the frame's arrays.
    size_t quads = std::max(list.fxVertices.size() / 4, list.ui.quadCount());
    // Effects and UI index the same buffer from its start, so it has to cover the larger of the
    // two counts, not their sum: 500 and 1300 quads need 1300.
    m->ensureQuadIndices(quads);
    gl::BindVertexArray(0);
    gl::BindBuffer(GL_ARRAY_BUFFER, m->instanceVbo);
    // The storage is replaced as a whole each frame, so the driver can hand out new memory instead
    // of waiting for draws that still read the old.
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

    // Back faces are the ones dropped, so a wrong winding makes a shape show its inside.
    gl::Enable(GL_CULL_FACE);
    gl::CullFace(GL_BACK);
    // Triangles are clockwise seen from outside in this left-handed space.
    gl::FrontFace(GL_CW);

    for (const CameraPass& pass : list.passes) {
        // Depth from a light into one layer of a shadow map. Depth needs no texture: neighbouring
        // runs of one shape (their instances follow one another) are drawn as one.
        auto drawDepth = [&](GLuint fbo, GLuint texture, int layer, int size,
                             const Matrix4x4& viewProjection) {
            gl::BindFramebuffer(GL_FRAMEBUFFER, fbo);
            gl::FramebufferTextureLayer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, texture, 0, layer);
            gl::Disable(GL_SCISSOR_TEST);
            gl::Viewport(0, 0, size, size);
            gl::DepthMask(GL_TRUE);
            // Comes after the scissor is off and depth writing is on, or the old shadow depths
            // would survive the clear.
            gl::Clear(GL_DEPTH_BUFFER_BIT);
            gl::Enable(GL_DEPTH_TEST);
            gl::DepthFunc(GL_LEQUAL);
            gl::Disable(GL_CULL_FACE); // thin casters (planes, quads) shadow from either side
            m->setBlend(BlendMode::Opaque);
            gl::UseProgram(m->shadow.id);
            gl::UniformMatrix4fv(m->shadow.viewProjection, 1, GL_FALSE, viewProjection.m);
            // Shadows use the camera's own command range, including the shadowOnly commands that
            // the colour loop skips. The shadow vertex shader drops instances that cast none.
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
        };
        // Each cascade is a full draw of the casters into its own layer. When the driver refuses
        // the map nothing is drawn, and setPassUniforms turns the shadows off by its own test.
        if (pass.shadowMapSize > 0 && m->ensureShadowMap(pass.shadowMapSize, pass.shadowCascades))
            for (int cascade = 0; cascade < pass.shadowCascades; ++cascade)
                drawDepth(m->shadowFbo, m->shadowTexture, cascade, pass.shadowMapSize,
                          pass.shadowViewProjection[cascade]);
        if (pass.pointShadowLight >= 0 && pass.pointShadowSize > 0 &&
            m->ensurePointShadowMap(pass.pointShadowSize))
            for (int face = 0; face < 6; ++face)
                drawDepth(m->pointShadowFbo, m->pointShadowTexture, face, pass.pointShadowSize,
                          pass.pointShadowViewProjection[face]);
        // Bound again for each pass, because allocating, resizing or uploading another array can
        // have changed what these units hold.
        gl::ActiveTexture(GL_TEXTURE6);
        gl::BindTexture(GL_TEXTURE_2D_ARRAY, m->pointShadowTexture);
        // Drawing depth left a shadow framebuffer bound; this returns to the camera's real target.
        gl::BindFramebuffer(GL_FRAMEBUFFER, sceneTarget);
        gl::ActiveTexture(GL_TEXTURE2);
        gl::BindTexture(GL_TEXTURE_2D_ARRAY, m->shadowTexture);
        auto x = GLint(pass.viewport.x), y = GLint(pass.viewport.y);
        auto w = GLsizei(pass.viewport.z), h = GLsizei(pass.viewport.w);
        gl::Viewport(x, y, w, h);
        // A viewport does not limit clearing, the scissor box does. Without it, a small camera
        // would clear the picture of the ones drawn before it.
        gl::Scissor(x, y, w, h);
        gl::Enable(GL_SCISSOR_TEST);
        gl::DepthMask(GL_TRUE);
        if (pass.clear == CameraClearFlags::SolidColor) {
            Color c = pass.clearColor;
            // The clear colour is a display colour, and the post pass will apply the curve to it.
            // Storing the inverse makes the screen show the colour as given.
            if (toBuffer && m->hdr) c = Color(fromDisplay(c.r), fromDisplay(c.g), fromDisplay(c.b), 1);
            gl::ClearColor(c.r, c.g, c.b, 1);
            gl::Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        } else if (pass.clear == CameraClearFlags::Depth || pass.clear == CameraClearFlags::Skybox) {
            // The sky covers the colour anyway, so a skybox camera clears just depth. A camera
            // with none of the three settings keeps both colour and depth.
            gl::Clear(GL_DEPTH_BUFFER_BIT);
        }
        gl::Disable(GL_SCISSOR_TEST);
        // Sent once per camera and not per command, after the shadow maps above have their final
        // size.
        m->setPassUniforms(m->mesh, pass);
        m->setPassUniforms(m->fx, pass);
        if (pass.clear == CameraClearFlags::Skybox) {
            m->setPassUniforms(m->sky, pass);
            m->setBlend(BlendMode::Opaque);
            // With the depth test off nothing is written to depth either, so the sky drawn first
            // lies behind whatever follows.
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
            // Shapes that are out of the camera's sight but throw a shadow into it were already
            // drawn into the shadow maps.
            if (c.count == 0 || c.shadowOnly) continue;
            m->setBlend(c.blend);
            gl::DepthMask(c.depthWrite ? GL_TRUE : GL_FALSE);
            if (c.depthTest)
                gl::Enable(GL_DEPTH_TEST);
            else
                gl::Disable(GL_DEPTH_TEST);
            if (c.polygonOffset) {
                gl::Enable(GL_POLYGON_OFFSET_FILL);
                // Negative values pull the shape toward the camera in depth, so one lying flat on
                // a surface wins the comparison instead of flickering with it.
                gl::PolygonOffset(-1, -4);
            } else {
                gl::Disable(GL_POLYGON_OFFSET_FILL);
            }
            // Mesh programs sample array textures and the effects program a plain one. Both use
            // unit 1, where each target has its own binding.
            if (c.kind == DrawKind::Mesh || c.kind == DrawKind::MergedMesh) {
                gl::ActiveTexture(GL_TEXTURE3);
                gl::BindTexture(GL_TEXTURE_2D_ARRAY, m->arrayTexture(c.normalArray, m->flatNormalArray));
                gl::ActiveTexture(GL_TEXTURE1);
                gl::BindTexture(GL_TEXTURE_2D_ARRAY, m->arrayTexture(c.textureArray, m->whiteArray));
            } else {
                // Selected before textureFor is called, as an upload in there binds on the active
                // unit.
                gl::ActiveTexture(GL_TEXTURE1);
                gl::BindTexture(GL_TEXTURE_2D, m->textureFor(c.texture, textures));
            }
            switch (c.kind) {
            case DrawKind::Mesh: {
                gl::Enable(GL_CULL_FACE);
                gl::UseProgram(m->mesh.id);
                // Tells the shader which conversion an unlit colour needs: an opaque one has to
                // show exactly, a blended one is added up as light.
                gl::Uniform1i(m->mesh.blended, c.blend != BlendMode::Opaque);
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
                gl::Uniform1i(m->mesh.blended, c.blend != BlendMode::Opaque);
                gl::BindVertexArray(m->mergedVao);
                // Merged vertices are already in world space, so the matrix rows are the identity,
                // the texture coordinates are scaled by 1 and shifted by 0, and there is no
                // emission. These constants belong to the context and not to the vertex array, so
                // they are given with the draw.
                gl::VertexAttrib4f(3, 1, 0, 0, 0);
                gl::VertexAttrib4f(4, 0, 1, 0, 0);
                gl::VertexAttrib4f(5, 0, 0, 1, 0);
                gl::VertexAttrib4f(7, 1, 1, 0, 0);
                gl::VertexAttrib4f(9, 0, 0, 0, 0);
                // For merged shapes first and count are numbers of indices: first = 30 starts at
                // byte 120.
                gl::DrawElements(GL_TRIANGLES, GLsizei(c.count), GL_UNSIGNED_INT,
                                 (void*)(size_t(c.first) * sizeof(uint32_t)));
                break;
            case DrawKind::FxQuads:
                gl::Disable(GL_CULL_FACE);
                gl::UseProgram(m->fx.id);
                gl::BindVertexArray(m->fxVao);
                // For effects first and count are numbers of quads, six indices each: first = 2
                // starts at index 12, byte 48.
                gl::DrawElements(GL_TRIANGLES, GLsizei(c.count * 6), GL_UNSIGNED_INT,
                                 (void*)(size_t(c.first) * 6 * sizeof(uint32_t)));
                break;
            case DrawKind::Lines:
                gl::Disable(GL_CULL_FACE);
                gl::UseProgram(m->fx.id);
                gl::BindVertexArray(m->lineVao);
                // For lines first and count are numbers of vertices, two per line.
                gl::DrawArrays(GL_LINES, GLint(c.first), GLsizei(c.count));
                break;
            }
            ++m_drawCalls;
        }
    }

    if (toBuffer) {
        // Blitting obeys the scissor box too, so it has to be off for the whole picture to be
        // copied.
        gl::Disable(GL_SCISSOR_TEST);
        if (m->msFbo) {
            gl::BindFramebuffer(GL_READ_FRAMEBUFFER, m->msFbo);
            gl::BindFramebuffer(GL_DRAW_FRAMEBUFFER, m->sceneFbo);
            // Averages the samples into the textures the post pass reads. The nearest filter is
            // required once depth is part of the copy, and nothing is scaled here.
            gl::BlitFramebuffer(0, 0, sw, sh, 0, 0, sw, sh, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT,
                                GL_NEAREST);
        }
        gl::BindFramebuffer(GL_FRAMEBUFFER, GLuint(screenFbo));
        gl::Viewport(0, 0, sw, sh);
        m->setBlend(BlendMode::Opaque);
        gl::Disable(GL_CULL_FACE);
        gl::Disable(GL_POLYGON_OFFSET_FILL);
        // OpenGL writes depth just while the test is enabled, so it is on with a comparison that
        // lets each pixel through. That is how the scene's depth reaches the screen's buffer.
        gl::Enable(GL_DEPTH_TEST);
        gl::DepthFunc(GL_ALWAYS);
        gl::DepthMask(GL_TRUE);
        gl::UseProgram(m->post.id);
        gl::ActiveTexture(GL_TEXTURE4);
        gl::BindTexture(GL_TEXTURE_2D, m->sceneColor);
        gl::ActiveTexture(GL_TEXTURE5);
        gl::BindTexture(GL_TEXTURE_2D, m->sceneDepth);
        gl::Uniform2f(m->post.texel, 1.0f / float(sw), 1.0f / float(sh));
        gl::Uniform1i(m->post.fxaa, std::string_view(m_antiAliasing) == "fxaa" ? 1 : 0);
        gl::Uniform4f(m->post.vignette, post.vignetteColor.r, post.vignetteColor.g, post.vignetteColor.b,
                      post.vignette);
        gl::Uniform4f(m->post.flash, post.flashColor.r, post.flashColor.g, post.flashColor.b, post.flash);
        gl::BindVertexArray(m->skyVao);
        // The same three-vertex triangle as the sky; the vertex array has no attributes.
        gl::DrawArrays(GL_TRIANGLES, 0, 3);
        ++m_drawCalls;
        // ALWAYS was meant for this pass alone.
        gl::DepthFunc(GL_LEQUAL);
    }

    // The UI over everything.
    gl::Viewport(0, 0, sw, sh);
    gl::Disable(GL_DEPTH_TEST);
    gl::Disable(GL_CULL_FACE);
    gl::Disable(GL_POLYGON_OFFSET_FILL);
    // UI quads do not write depth, so overlapping ones are layered by drawing order and world
    // canvases do not hide each other.
    gl::DepthMask(GL_FALSE);
    m->setBlend(BlendMode::Alpha);
    if (!list.ui.commands().empty()) {
        gl::UseProgram(m->ui.id);
        gl::Uniform2f(m->ui.screen, float(sw), float(sh));
        gl::BindVertexArray(m->uiVao);
        for (const UiCommand& c : list.ui.commands()) {
            // Empty commands are skipped before their atlas is looked up.
            if (c.quadCount == 0) continue;
            // May upload new glyphs, which binds on unit 0, so it runs before the bindings for
            // this draw.
            GLuint atlasId = m->atlasTexture(c.atlas);
            gl::ActiveTexture(GL_TEXTURE0);
            gl::BindTexture(GL_TEXTURE_2D, atlasId);
            if (c.clipped) {
                gl::Enable(GL_SCISSOR_TEST);
                // The clip box is in pixels from the bottom-left corner, as glScissor counts.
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
            gl::BindTexture(GL_TEXTURE_2D_ARRAY, m->arrayTexture(c.spriteArray, m->whiteArray));
            // firstQuad counts quads from the start of the shared buffer: 5 starts at index 30,
            // byte 120.
            gl::DrawElements(GL_TRIANGLES, GLsizei(c.quadCount * 6), GL_UNSIGNED_INT,
                             (void*)(size_t(c.firstQuad) * 6 * sizeof(uint32_t)));
            ++m_drawCalls;
        }
        // The last command may have left its clip box on, which would cut later clears and blits.
        gl::Disable(GL_SCISSOR_TEST);
    }
    // Turned back on because a depth clear has no effect while the mask is off.
    gl::DepthMask(GL_TRUE);
    gl::BindVertexArray(0);
}

// Copies the bound framebuffer's bottom-left area into an image with the top row first. Returns an
// empty image when the renderer is not ready or the size is not positive.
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
    // OpenGL delivers the bottom row first, so the rows are turned over: with a height of 3, image
    // row 0 comes from raw row 2.
    for (int y = 0; y < height; ++y)
        std::copy_n(&raw[size_t(height - 1 - y) * row], row, &img.rgba[size_t(y) * row]);
    // Blending can leave other alpha values behind, and the picture should be opaque, so each
    // fourth byte is set to 255.
    for (size_t i = 3; i < img.rgba.size(); i += 4)
        img.rgba[i] = 255;
    return img;
}

// Asks the driver, so it needs the context current once the renderer is ready.
std::string GlRenderer::description() const {
    if (!m->ready) return "no context";
    auto str = [](GLenum e) {
        const GLubyte* s = gl::GetString(e);
        // glGetString returns null on an error, and building a string from null would crash.
        return s ? std::string(reinterpret_cast<const char*>(s)) : std::string("?");
    };
    return str(GL_RENDERER) + ", " + str(GL_VERSION);
}

} // namespace engine
