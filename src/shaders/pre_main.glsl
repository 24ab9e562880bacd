
// Entry point of the pre program: the effect's fxPre at the pass's uv.
void main()
{
    fragColor = clamp(fxPre(i_uv / max(maxUV, vec2(1e-6))), -65000.0, 65000.0);
}
