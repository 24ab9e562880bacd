#version 410 core
// Body physics: optical flow of the soft mask drives a damped spring whose
// displacement gives effects inertia. One draw writes both results from the
// same inputs: the spring velocity and the body velocity with displacement.
in vec2 uv;
layout(location = 0) out vec4 springOut;
layout(location = 1) out vec4 bodyOut;
uniform sampler2D fieldTex;
uniform sampler2D physTex;
uniform sampler2D physVTex;
uniform sampler2D flowTerms;
uniform vec2 fieldTexel;
uniform vec2 flowScale;
uniform float flowMargin;
uniform float dt;
uniform float warm;
uniform float inertia;

vec4 fieldAt(vec2 p) { return texture(fieldTex, clamp(p, 0.0, 1.0)); }
vec4 physAt(vec2 p) { return texture(physTex, clamp(p, 0.0, 1.0)); }
vec4 springAt(vec2 p) { return texture(physVTex, clamp(p, 0.0, 1.0)); }

// Gradient (xy) and change over time (z) of the tracked signal, 0.75 of the
// soft mask plus 0.25 of the luma, at field uv p (see flow_terms.glsl).
vec3 flowAt(vec2 p)
{
    return texture(flowTerms, (p / fieldTexel + vec2(flowMargin)) * flowScale).xyz;
}

void main()
{
    vec2 e = fieldTexel;
    // The frame step is never below 1/240 s; the floor only guards an unset uniform.
    float h = max(dt, 1e-4);
    // This texel's own values sit exactly under the pixel.
    ivec2 here = ivec2(gl_FragCoord.xy);
    vec4 F = texelFetch(fieldTex, here, 0);
    vec4 P = texelFetch(physTex, here, 0);
    vec4 V = texelFetch(physVTex, here, 0);

    // Lucas-Kanade over a 5 x 5 window solves the aperture problem that
    // pure normal flow has on straight edges.
    float Sxx = 0.0, Sxy = 0.0, Syy = 0.0, Sxt = 0.0, Syt = 0.0;
    for (int j = -2; j <= 2; j++) {
        for (int i = -2; i <= 2; i++) {
            vec2 q = uv + vec2(float(i), float(j)) * e * 1.5;
            vec3 g = flowAt(q);
            float gx = g.x;
            float gy = g.y;
            float t = g.z;
            float w = exp(-float(i * i + j * j) * 0.25);
            Sxx += gx * gx * w;
            Sxy += gx * gy * w;
            Syy += gy * gy * w;
            Sxt += gx * t * w;
            Syt += gy * t * w;
        }
    }

    // Tikhonov term keeps the 2 x 2 solve stable where structure is weak.
    float tr = Sxx + Syy;
    float lambda = 0.02 * tr + 0.001;
    float det = (Sxx + lambda) * (Syy + lambda) - Sxy * Sxy;
    vec2 vn = -vec2((Syy + lambda) * Sxt - Sxy * Syt,
                    (Sxx + lambda) * Syt - Sxy * Sxt) / max(det, 1e-6);
    vn = clamp(vn, -4.0, 4.0);
    // Keying and sensor noise is not motion.
    vn *= smoothstep(0.03, 0.09, length(vn));
    float trust = smoothstep(20.0, 200.0, tr) * warm;

    // Spread from the neighbours so limbs move as a whole; velocities from
    // inside the body count more.
    vec2 nsum = vec2(0.0);
    float nw = 0.0;
    for (int k = 0; k < 8; k++) {
        float an = 6.28318530718 * float(k) / 8.0;
        vec2 q = uv + vec2(cos(an), sin(an)) * e * 2.5;
        float w = 0.3 + fieldAt(q).g;
        nsum += w * physAt(q).rg;
        nw += w;
    }
    vec2 n = nsum / max(nw, 1e-4);

    // The body keeps its velocity longer than empty space does.
    float inside = smoothstep(0.3, 0.7, F.g);
    float keep = exp(-h * mix(4.0, 1.5, inside));
    vec2 vel = mix(mix(n, P.rg, 0.35) * keep, vn, 0.6 * trust) * warm;

    // The spring is driven against the body's acceleration, so the
    // displacement trails the motion and overshoots when it stops.
    vec2 acc = clamp((vel - P.rg) / h, -6.0, 6.0);
    const float k = 101.0;
    float c = 2.0 * 0.35 * sqrt(k);
    vec2 sv = V.rg + (-k * P.ba - c * V.rg - 3.0 * acc * inertia) * h;
    vec2 D = clamp(P.ba + sv * h, -0.08, 0.08);

    springOut = vec4(sv * warm, F.g, F.a);
    bodyOut = vec4(vel, D * warm);
}
