# Resource scripts (.rc) compiled into the standard .res format with
# Debian's windres, using the C preprocessor (RC_INVOKED defined) and UTF-8
# input.
find_program(SETUP_WINDRES x86_64-w64-mingw32-windres REQUIRED)
set(SETUP_RESOURCES_DIR ${CMAKE_CURRENT_LIST_DIR})
set(SETUP_RC_INCLUDE_DIR ${CMAKE_CURRENT_LIST_DIR}/../platform/include)

# _setup_compile_rc(rc out includes...): the custom command producing out.
function(_setup_compile_rc rc out)
  get_filename_component(rc_abs ${rc} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  get_filename_component(rc_dir ${rc_abs} DIRECTORY)
  set(include_args --include-dir=${rc_dir} --include-dir=${SETUP_RC_INCLUDE_DIR})
  foreach(dir ${ARGN})
    get_filename_component(dir_abs ${dir} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND include_args --include-dir=${dir_abs})
  endforeach()
  get_filename_component(out_dir ${out} DIRECTORY)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
    COMMAND ${SETUP_WINDRES} --preprocessor=cpp --preprocessor-arg=-DRC_INVOKED
            --preprocessor-arg=-MD --preprocessor-arg=-MF --preprocessor-arg=${out}.d
            --preprocessor-arg=-MT --preprocessor-arg=${out}
            -c 65001 ${include_args} -i ${rc_abs} -O res -o ${out}
    DEPENDS ${rc_abs}
    DEPFILE ${out}.d
    WORKING_DIRECTORY ${rc_dir}
    COMMENT "Compiling resources ${rc}"
    VERBATIM)
endfunction()

# setup_resources(target RC file.rc [NAME name] [INCLUDES dirs...])
# Compiles the script and links the .res into the target as the program's
# own resources (registered at static initialisation; use it on executables).
function(setup_resources target)
  cmake_parse_arguments(ARG "" "RC;NAME" "INCLUDES" ${ARGN})
  if(NOT ARG_RC)
    message(FATAL_ERROR "setup_resources(${target}): RC is required")
  endif()
  if(NOT ARG_NAME)
    set(ARG_NAME ${target})
  endif()
  set(res ${CMAKE_CURRENT_BINARY_DIR}/resources/${ARG_NAME}.res)
  set(cpp ${CMAKE_CURRENT_BINARY_DIR}/resources/${ARG_NAME}_res.cpp)
  _setup_compile_rc(${ARG_RC} ${res} ${ARG_INCLUDES})
  add_custom_command(
    OUTPUT ${cpp}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${res} -DOUTPUT=${cpp} -P ${SETUP_RESOURCES_DIR}/EmbedResources.cmake
    DEPENDS ${res} ${SETUP_RESOURCES_DIR}/EmbedResources.cmake
    COMMENT "Embedding resources ${ARG_NAME}.res"
    VERBATIM)
  target_sources(${target} PRIVATE ${cpp})
endfunction()

# setup_res_file(name RC file.rc OUTPUT path [INCLUDES dirs...])
# Only the .res file: a data-only module such as a language resource module.
# `name` is a target that builds it.
function(setup_res_file name)
  cmake_parse_arguments(ARG "" "RC;OUTPUT" "INCLUDES" ${ARGN})
  if(NOT ARG_RC OR NOT ARG_OUTPUT)
    message(FATAL_ERROR "setup_res_file(${name}): RC and OUTPUT are required")
  endif()
  get_filename_component(out ${ARG_OUTPUT} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_BINARY_DIR})
  _setup_compile_rc(${ARG_RC} ${out} ${ARG_INCLUDES})
  add_custom_target(${name} ALL DEPENDS ${out})
endfunction()
