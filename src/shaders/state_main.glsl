
// Entry point of the state program: the effect's fxState at the pass's uv.
// State is a memory of amounts, so it is kept non-negative.
void main()
{
    fragColor = clamp(fxState(i_uv / max(maxUV, vec2(1e-6))), 0.0, 65000.0);
}
