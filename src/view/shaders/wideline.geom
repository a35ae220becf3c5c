// A line as a band u_width pixels wide facing the screen: core profiles may refuse glLineWidth above 1.
layout(lines) in;
layout(triangle_strip, max_vertices = 4) out;
in vec4 v_colour[];
out vec4 g_colour;
uniform vec2 u_viewport;
uniform float u_width;
void main() {
    vec4 a = gl_in[0].gl_Position, b = gl_in[1].gl_Position;
    // Cut the part behind the near plane, where the division by w would turn it around.
    float da = a.z + a.w, db = b.z + b.w;
    if (da < 0.0 && db < 0.0) return;
    if (da < 0.0) a = mix(a, b, da / (da - db));
    if (db < 0.0) b = mix(b, a, db / (db - da));
    vec2 sa = a.xy / a.w * u_viewport, sb = b.xy / b.w * u_viewport;
    vec2 d = sb - sa;
    if (dot(d, d) < 1e-8) d = vec2(1.0, 0.0);
    vec2 n = normalize(vec2(-d.y, d.x)) * u_width / u_viewport;
    gl_Position = a + vec4(n * a.w, 0.0, 0.0);
    g_colour = v_colour[0];
    EmitVertex();
    gl_Position = a - vec4(n * a.w, 0.0, 0.0);
    g_colour = v_colour[0];
    EmitVertex();
    gl_Position = b + vec4(n * b.w, 0.0, 0.0);
    g_colour = v_colour[1];
    EmitVertex();
    gl_Position = b - vec4(n * b.w, 0.0, 0.0);
    g_colour = v_colour[1];
    EmitVertex();
    EndPrimitive();
}
