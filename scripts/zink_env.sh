# Sourced: selects Mesa's zink driver (OpenGL on Vulkan, over the lavapipe
# CPU device) for the GL programs this shell starts, and checks that it is
# the driver a context gets. Used by scripts/test_zink.sh and
# tests/driver_compare.sh.

use_zink() {
  export LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=zink
  # zink's Vulkan side looks for a Wayland display; without a runtime
  # directory libwayland-client prints an error for every context, and the
  # tests that expect a quiet standard error would fail on that alone.
  if [[ -z "${XDG_RUNTIME_DIR:-}" || ! -d "$XDG_RUNTIME_DIR" ]]; then
    XDG_RUNTIME_DIR="$(mktemp -d "${TMPDIR:-/tmp}/qor_zink_runtime.XXXXXX")"  # mode 0700
    export XDG_RUNTIME_DIR
  fi
}

# Renders one small frame with the qor_render given and fails unless its
# GL line names zink: a missing Vulkan driver must not pass as a run on zink.
require_zink() {
  local render="$1" folder line
  folder="$(mktemp -d "${TMPDIR:-/tmp}/qor_zink_check.XXXXXX")"
  line="$("$render" --frames 1 --size 32x18 --raw --out "$folder" 2>&1 | grep -m1 '^GL ' || true)"
  rm -rf "$folder"
  if [[ "$line" != *zink* ]]; then
    echo "zink: no zink context (${line:-qor_render made no GL context}); is mesa-vulkan-drivers installed?" >&2
    return 1
  fi
  echo "zink: $(sed "s/^GL *//" <<<"$line")"
}
