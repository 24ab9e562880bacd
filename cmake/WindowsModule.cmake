# Windows (mingw-w64) settings for the plug-in DLL and for the code that uses
# the static GLEW; include this only when WIN32, with cmake/toolchain-mingw64.cmake.
#
#   qor_use_static_glew(qor_core)            # GLEW_STATIC headers + libglew32s.a
#   qor_configure_windows_module(Qor_GridSkin)
#
# scripts/check_dll.sh verifies the result: two exports, system imports only.

if(NOT WIN32)
  message(FATAL_ERROR "WindowsModule.cmake is for the Windows build only")
endif()
# windres (CMAKE_RC_COMPILER, set by the toolchain file) for the version resource.
enable_language(RC)

get_filename_component(_qor_repo_dir "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
# Normally already set by the toolchain file; the same default applies.
set(QOR_GLEW_MINGW_ROOT "${_qor_repo_dir}/build-deps/glew-mingw"
    CACHE PATH "Static GLEW for mingw (include/GL, lib/libglew32s.a)")
set(_qor_windows_def_file "${_qor_repo_dir}/src/plugin/Qor_GridSkin.def")

# One imported target carries everything a GLEW user needs, so the module and
# any test executable get the same definitions and the right link order
# (libglew32s.a after the code that calls it, opengl32 after GLEW).
function(_qor_define_static_glew)
  if(TARGET qor_glew_static)
    return()
  endif()
  set(lib "${QOR_GLEW_MINGW_ROOT}/lib/libglew32s.a")
  if(NOT EXISTS "${lib}" OR NOT EXISTS "${QOR_GLEW_MINGW_ROOT}/include/GL/glew.h")
    message(FATAL_ERROR
      "No static GLEW at ${QOR_GLEW_MINGW_ROOT}; run scripts/build_glew_mingw.sh "
      "or set QOR_GLEW_MINGW_ROOT")
  endif()
  add_library(qor_glew_static STATIC IMPORTED GLOBAL)
  set_target_properties(qor_glew_static PROPERTIES
    IMPORTED_LOCATION "${lib}"
    INTERFACE_INCLUDE_DIRECTORIES "${QOR_GLEW_MINGW_ROOT}/include"
    # Without GLEW_STATIC, glew.h declares everything dllimport and the link
    # fails on __imp_glew* symbols.
    INTERFACE_COMPILE_DEFINITIONS "GLEW_STATIC;GLEW_NO_GLU"
    INTERFACE_LINK_LIBRARIES opengl32)
endfunction()

# For qor_core (and anything else that includes GL/glew.h). PUBLIC, so targets
# linking qor_core inherit the definitions and the library.
function(qor_use_static_glew target)
  _qor_define_static_glew()
  target_link_libraries(${target} PUBLIC qor_glew_static)
endfunction()

# For the MODULE library built from qor_core + src/plugin/exports.cpp.
function(qor_configure_windows_module target)
  _qor_define_static_glew()
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME Qor_GridSkin
    PREFIX ""
    SUFFIX ".dll")
  # The .def file names the exports, and a link fails if plugMain or
  # SetLogCallback is not defined as an unmangled symbol. --exclude-all-symbols
  # keeps ld from exporting every global should the .def ever be dropped.
  # Neither stops a stray __declspec(dllexport) elsewhere from adding an
  # export: only exports.cpp may use it, and check_dll.sh catches the rest.
  target_sources(${target} PRIVATE "${_qor_windows_def_file}")
  # -static links libgcc, libstdc++ and winpthread into the DLL; with only
  # -static-libgcc -static-libstdc++ it would still import libwinpthread-1.dll.
  target_link_options(${target} PRIVATE -static -Wl,--exclude-all-symbols)
  # opengl32 for wgl*/gl* (imported by GLEW and the GL code); gdi32 and user32
  # are listed so a use of them never depends on CMake's default library list.
  # Import libraries add an import only for functions actually called.
  target_link_libraries(${target} PRIVATE qor_glew_static opengl32 gdi32 user32)
  # The version resource (file and product version, names, copyright) that
  # Explorer shows; it adds no import and no export.
  set(QOR_VERSION_COMMAS "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
  set(rc "${CMAKE_CURRENT_BINARY_DIR}/Qor_GridSkin.rc")
  configure_file("${_qor_repo_dir}/src/plugin/Qor_GridSkin.rc.in" "${rc}" @ONLY)
  target_sources(${target} PRIVATE "${rc}")
endfunction()
