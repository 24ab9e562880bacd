// Grid skin: a luminous grid that wraps over the keyed performer, with a
// rainbow tint, glitter and an optional grey collage backdrop behind.

// Shared start of every effect of the family: uv, P space and the input.
#define SETUP vec2 uv = i_uv / max(maxUV, vec2(1e-6)); vec2 P = toP(uv); vec4 s4 = srcPM(uv); float a = s4.a; vec3 s = s4.a > 1e-4 ? s4.rgb / s4.a : vec3(0.0); float L = luma(s);

vec3 S(vec2 p) { return srcRGB(p); }
float LU(vec2 p) { return luma(srcRGB(p)); }

vec3 hsv2rgb(vec3 c)
{
    vec3 p = abs(fract(c.x + vec3(0.0, 2.0 / 3.0, 1.0 / 3.0)) * 6.0 - 3.0);
    return c.z * mix(vec3(1.0), clamp(p - 1.0, 0.0, 1.0), c.y);
}
vec3 hueRGB(float h, float sat) { return hsv2rgb(vec3(fract(h), sat, 1.0)); }

// Output stage: optional relighting, blend with the input, premultiply.
vec4 finish(vec3 col, float alpha, vec2 uv)
{
    vec4 o = srcPM(uv);
    vec3 orig = o.a > 1e-4 ? o.rgb / o.a : vec3(0.0);
    vec3 c = mix(orig, clamp(vol3D(clamp(col, 0.0, 1.0), uv, Volume_3D), 0.0, 1.0), Mix);
    float aa = mix(o.a, clamp(alpha, 0.0, 1.0), Mix);
    return safePM(vec4(c * aa, aa));
}

// Family helpers this effect does not call; kept so the block stays shared.
float tick(float r) { return floor(time * r); }
float grain(float amt) { return (hash21(gl_FragCoord.xy + fract(time * 13.7) * 97.0) - 0.5) * amt; }

vec3 rgb2hsv(vec3 c)
{
    vec4 K = vec4(0.0, -1.0 / 3.0, 2.0 / 3.0, -1.0);
    vec4 p = mix(vec4(c.b, c.g, K.w, K.z), vec4(c.g, c.b, K.x, K.y), step(c.b, c.g));
    vec4 q = mix(vec4(p.x, p.y, p.w, c.r), vec4(c.r, p.y, p.z, p.x), step(p.x, c.r));
    float d = q.x - min(q.w, q.y);
    return vec3(abs(q.z + (q.w - q.y) / (6.0 * d + 1e-10)), d / (q.x + 1e-10), q.x);
}

float contrastF(float v, float c) { return clamp((v - 0.5) * (1.0 + 2.0 * c) + 0.5, 0.0, 1.0); }

float edgeMag(vec2 uv, float r)
{
    vec2 o = r / max(resolution, vec2(1.0));
    float tl = LU(uv + vec2(-o.x, o.y));
    float tc = LU(uv + vec2(0.0, o.y));
    float tr = LU(uv + vec2(o.x, o.y));
    float ml = LU(uv + vec2(-o.x, 0.0));
    float mr = LU(uv + vec2(o.x, 0.0));
    float bl = LU(uv + vec2(-o.x, -o.y));
    float bc = LU(uv + vec2(0.0, -o.y));
    float br = LU(uv + vec2(o.x, -o.y));
    float gx = (tr + 2.0 * mr + br) - (tl + 2.0 * ml + bl);
    float gy = (tl + 2.0 * tc + tr) - (bl + 2.0 * bc + br);
    return length(vec2(gx, gy));
}

vec3 blurR(vec2 uv, float r)
{
    vec2 px = 1.0 / max(resolution, vec2(1.0));
    vec3 acc = S(uv) * 2.0;
    for (int i = 0; i < 8; i++) {
        float an = float(i) * 0.785398 + 0.39;
        vec2 d = vec2(cos(an), sin(an)) * r * px;
        acc += S(uv + d) + S(uv + d * 0.5) * 1.5;
    }
    return acc / 22.0;
}

vec2 vor(vec2 q)
{
    vec2 id = floor(q);
    float d1 = 9.0, d2 = 9.0;
    for (int j = -1; j <= 1; j++) {
        for (int i = -1; i <= 1; i++) {
            vec2 c = id + vec2(float(i), float(j));
            float d = length(q - (c + hash22(c)));
            if (d < d1) { d2 = d1; d1 = d; }
            else if (d < d2) { d2 = d; }
        }
    }
    return vec2(d1, d2);
}

void main()
{
    SETUP

    float m = maskAt(uv);
    vec4 F = field(uv);

    // The wide blur's gradient points into the body: push the grid inwards
    // along the contour and lift it over the body's height.
    vec2 g = fieldGrad(uv, 2);
    float glen = length(g);
    vec2 gn = glen > 1e-3 ? g / glen : vec2(0.0);
    float bulge = 1.0 - abs(F.b - 0.5) * 2.0;
    vec2 q = P + gn * bulge * 0.02 * Wrap + vec2(0.0, (F.b - 0.5) * 0.03 * Wrap);

    vec2 gg = q * Grid;
    vec2 f = abs(fract(gg) - 0.5);
    float lw = (0.6 + 1.8 * Line) * PX() * Grid;
    float ln = max(smoothstep(0.5 - lw, 0.5 - 0.4 * lw, f.x),
                   smoothstep(0.5 - lw, 0.5 - 0.4 * lw, f.y));
    ln *= smoothstep(0.3, 0.45, F.b);

    // Only the brighter body parts take the drifting rainbow.
    vec3 rb = hueRGB(1.2 * uv.x - 0.6 * uv.y + 0.02 * time, 0.85) * (0.35 + 0.9 * L);
    vec3 body = mix(s, mix(s, rb, 0.8), Rainbow * smoothstep(0.25, 0.6, L));

    // Glitter on 2 x 2 pixel cells, each with its own fixed hue.
    vec2 cell = floor(gl_FragCoord.xy / 2.0);
    float sparkle = step(1.0 - 0.1 * Glitter, hash21(cell + floor(8.0 * time)));
    body = mix(body, hueRGB(hash21(cell), 0.6), sparkle * m);

    vec3 grey = vec3(0.82 + (hash21(gl_FragCoord.xy + floor(24.0 * time)) - 0.5) * 0.08);
    float panel = (abs(uv.x - 0.5) <= 0.43 && abs(uv.y - 0.45) <= 0.38) ? 1.0 : 0.0;
    vec3 bg = mix(grey, mix(grey, vec3(0.35, 0.5, 0.8), 0.85), panel * Collage);

    // Glitch bars never cross the performer.
    float row = floor(90.0 * uv.y);
    float gb = step(0.985, hash21(vec2(row, floor(5.0 * time)))) * (1.0 - m) * Collage;
    bg = mix(bg, hueRGB(hash11(row), 0.8), 0.7 * gb);

    vec3 col = mix(mix(bg, body, a), body, m);
    col = mix(col, vec3(1.0), ln);

    // Lines count as coverage so they stay visible in the margin around the body.
    fragColor = finish(col, max(max(a, m), max(ln, Background)), uv);
}
