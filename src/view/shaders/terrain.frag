// The triangle's sorted corner indices and colour class come flat from its provoking vertex; a corner's
// share of one index is recovered from the interpolated index (and its square when three indices meet).
uniform samplerBuffer u_palette;
uniform bool u_smooth;
uniform sampler2DArray u_textures;
uniform usampler2D u_cells;
uniform vec3 u_class[3];
uniform vec4 u_colour;
uniform bool u_smoothLines;
#if SMOOTH
in vec4 v_colour;
#else
flat in vec4 v_colour;
#endif
out vec4 o_colour;
#if MODE == 1 || MODE == 2 || MODE == 4
flat in uvec4 v_tri;
flat in float v_flatGrey;
#endif
#if MODE == 2 || MODE == 4
in vec2 v_tex;
in float v_index;
in float v_index2;
// A palette entry's texture, or its colour when it has none (and black past the palette's end).
vec3 look(uint i) {
    vec4 p = texelFetch(u_palette, int(i));
    vec3 t = texture(u_textures, vec3(v_tex, max(p.a, 0.0))).rgb;
    return p.a < 0.0 ? p.rgb : t;
}
#endif
#if FRAME != 0
in vec2 v_cell;
// How much of the fragment the lines where s is a whole number leave uncovered, for lines one pixel
// wide blended at the overlay's alpha: where a pixel spans several lines their blends multiply as
// drawn lines' would.
float uncovered(float s) {
    float w = max(fwidth(s), 1e-6);
    float d = abs(fract(s + 0.5) - 0.5) / w;
    float cover = u_smoothLines ? clamp(1.0 - d, 0.0, 1.0) : (d < 0.5 ? 1.0 : 0.0);
    return w > 1.0 ? pow(1.0 - u_colour.a, w) : 1.0 - u_colour.a * cover;
}
// The frame drawn over the terrain's colour in the same pass.
vec3 framed(vec3 c) {
    float keep = uncovered(v_cell.x) * uncovered(v_cell.y);
#if FRAME == 2
    // A cell's diagonal runs north-west to south-east (column + row whole) or south-west to north-east
    // (column - row whole).
#if MODE == 1 || MODE == 2 || MODE == 4
    bool rising = (v_tri.w & 4u) != 0u;
#else
    ivec2 cell = clamp(ivec2(floor(v_cell)), ivec2(0), textureSize(u_cells, 0) - 1);
    bool rising = texelFetch(u_cells, cell, 0).r != 0u;
#endif
    keep *= uncovered(rising ? v_cell.x - v_cell.y : v_cell.x + v_cell.y);
#endif
    return mix(u_colour.rgb, c, keep);
}
#else
vec3 framed(vec3 c) { return c; }
#endif
void main() {
#if MODE == 0 || MODE == 3
    vec3 c = v_colour.rgb;
#elif MODE == 1
    uint k = v_tri.w & 3u;
    vec3 c = k != 0u ? u_class[max(k, 1u) - 1u] : u_smooth ? v_colour.rgb : vec3(v_flatGrey);
#else
    // Two texture reads chosen by weights rather than by branches.
    uvec4 t = v_tri;
#if MODE == 2
    // The repeated index (always the middle one) under the other one; three indices draw black.
    uint under = t.y, over = t.y == t.z ? t.x : t.z;
    float span = float(over) - float(under);
    float a = clamp((v_index - float(under)) / (span == 0.0 ? 1.0 : span), 0.0, 1.0);
    float keep = t.x != t.y && t.y != t.z ? 0.0 : 1.0;
    vec3 c = (look(under) * ((1.0 - a) * (1.0 - a)) + look(over) * a) * keep;
    uint k = t.w & 3u;
    c *= k != 0u ? u_class[max(k, 1u) - 1u] : vec3(1.0);
#else
    // The highest index over the lowest, with the highest index's share at each corner.
    float lo = float(t.x), mid = float(t.y), hi = float(t.z);
    float span = t.x == t.z ? 1.0 : hi - lo;
    float a = t.y == t.x || t.y == t.z
                  ? (v_index - lo) / span
                  : (v_index2 - (lo + mid) * v_index + lo * mid) / (span * (hi - mid));
    vec3 c = mix(look(t.x), look(t.z), clamp(a, 0.0, 1.0));
    // Three indices on one triangle: q3map2 loses the middle one there, so such triangles are striped.
    if (t.x != t.y && t.y != t.z)
        c = mix(c, vec3(1.0, 0.0, 1.0), 0.6 * step(0.5, fract((gl_FragCoord.x + gl_FragCoord.y) / 10.0)));
#endif
#endif
    o_colour = vec4(framed(c), 1.0);
}
