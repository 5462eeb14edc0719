# msgpack-cxx header-only without Boost, from libmsgpack-cxx-dev's headers;
# the target keeps Debian's name.
set(msgpack_VERSION @VERSION@)
if(NOT TARGET msgpackc-cxx)
  get_filename_component(_msgpack_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
  add_library(msgpackc-cxx INTERFACE IMPORTED)
  set_target_properties(msgpackc-cxx PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${_msgpack_prefix}/include"
    INTERFACE_COMPILE_DEFINITIONS "MSGPACK_NO_BOOST;MSGPACK_DEFAULT_API_VERSION=3")
  unset(_msgpack_prefix)
endif()
