# toml++ header-only (its users define TOML_HEADER_ONLY), from libtomlplusplus-dev's headers.
set(tomlplusplus_VERSION @VERSION@)
if(NOT TARGET tomlplusplus::tomlplusplus)
  get_filename_component(_toml_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
  add_library(tomlplusplus::tomlplusplus INTERFACE IMPORTED)
  set_target_properties(tomlplusplus::tomlplusplus PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${_toml_prefix}/include")
  unset(_toml_prefix)
endif()
