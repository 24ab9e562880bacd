
// Entry point of the main program: runs the effect once per pixel and adds
// the framework's generic inertia, Studio 3D and motion reveal around it.
#include "inertia_disc.glsl"

void main()
{
    vec2 uv0 = i_uv / max(maxUV, vec2(1e-6));
    fxUV = i_uv;
    fxUV0 = i_uv;
#if FX_GENERIC_INERTIA && !defined(FX_INERTIA_SKIP)
    if (Inertia > 0.0) {
        vec2 Dm;
        if (fxInertiaPre > 0.5) {
            // Big outputs: the nine taps were filtered once at field size.
            Dm = texture(inertiaField, clamp(uv0, 0.0, 1.0)).rg;
        } else {
            // The disc is round on screen: x squeezed by the aspect.
            Dm = fxInertiaDisc(physField, uv0, resolution.y / max(resolution.x, 1.0));
        }
        float dl = length(Dm);
        if (dl > 0.02) Dm *= 0.02 / dl;
        // Fade in above a small threshold so a body at rest does not jitter.
        Dm *= smoothstep(0.0015, 0.005, dl);
        fxUV = i_uv - Dm * Inertia * maxUV;
    }
#endif
    fxMainQor();
#if FX_MAKE_3D
    if (Studio_3D > 0.001) {
        // Geometry at the undisplaced uv: the relief belongs to the body.
        fragColor = make3DPM(fragColor, uv0, 0.9 * Studio_3D, 0.6 * Studio_3D, 0.7 * Studio_3D);
    }
#endif
#if FX_MOTION_REVEAL
    if (Motion_Mode > 0.5 && Motion > 0.001) {
        // The reveal history covers the whole input texture, hence i_uv.
        float mv = smoothstep(0.02, 0.5, texture(revealField, i_uv).r);
        fragColor = mix(srcPM(uv0), fragColor, mix(1.0, mv, Motion));
    }
#endif
#if FX_BRAND
    fragColor = brandScreen(fragColor, uv0);
#endif
}
