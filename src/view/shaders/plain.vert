// Lines and triangles in the colour of their vertices: the overlays, the world and the models.
in vec3 a_pos;
in vec4 a_colour;
uniform mat4 u_mvp;
out vec4 v_colour;
void main() {
    gl_Position = u_mvp * vec4(a_pos, 1.0);
    v_colour = a_colour;
}
