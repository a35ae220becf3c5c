in vec4 g_colour;
out vec4 o_colour;
void main() {
    o_colour = g_colour;
}
