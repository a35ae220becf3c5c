// The terrain, one program per MODE (0 grey by height, 1 Flat with colour classes, 2 Texture,
// 3 Alphamap, 4 Compiled), FRAME (0 none, 1 quads, 2 quads and diagonals) and SMOOTH (0: one colour per
// primitive, from its last vertex). A software renderer runs every branch of a shader, so each program
// carries only its own work.
in vec3 a_pos;
in vec2 a_tex;
in float a_index;
in uvec4 a_tri;
in float a_flatHeight;
uniform mat4 u_mvp;
uniform float u_maxHeight;
// The grey of height 0: Flat mode lights ground at the base (a new terrain) instead of drawing it black.
uniform float u_floorGrey;
uniform int u_vertsX, u_vertices;
uniform samplerBuffer u_palette;
#if SMOOTH
out vec4 v_colour;
#else
flat out vec4 v_colour;
#endif
#if MODE == 2 || MODE == 4
out vec2 v_tex;
out float v_index;
out float v_index2;
#endif
#if MODE == 1 || MODE == 2 || MODE == 4
flat out uvec4 v_tri;
flat out float v_flatGrey;
#endif
#if FRAME != 0
out vec2 v_cell;
#endif
void main() {
    gl_Position = u_mvp * vec4(a_pos, 1.0);
#if FRAME != 0
    int vertex = gl_VertexID % u_vertices;
    v_cell = vec2(float(vertex % u_vertsX), float(vertex / u_vertsX));
#endif
#if MODE == 1 || MODE == 2 || MODE == 4
    v_tri = a_tri;
    v_flatGrey = u_floorGrey + (1.0 - u_floorGrey) * a_flatHeight / u_maxHeight;
#endif
#if MODE == 2 || MODE == 4
    v_tex = a_tex;
    v_index = a_index;
    v_index2 = a_index * a_index;
    v_colour = vec4(1.0);
#elif MODE == 3
    v_colour = vec4(texelFetch(u_palette, int(a_index)).rgb, 1.0);
#else
    v_colour = vec4(vec3(u_floorGrey + (1.0 - u_floorGrey) * a_pos.z / u_maxHeight), 1.0);
#endif
}
