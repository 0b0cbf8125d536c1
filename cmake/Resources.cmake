# tamsel_bind_resources(<target> <script.rc> [TABLE name] [INCLUDE_DIRS dirs...]
#                       [DEPENDS files...])
#
# Compiles a resource script with tamrc at build time and adds the generated source, which
# binds the resources into <target>. The script may include the window system's public header
# as <pm.h> and headers beside it as "name.h"; INCLUDE_DIRS adds further search directories.
# tamrc reports every header and data file it reads, so editing any of them recompiles the
# resources; DEPENDS names extra files to depend on. TABLE binds the resources under another
# table name (see tools/rc/output.h), for tests that hold the resources of several programs.
set(TAMSEL_RESOURCES_ROOT ${CMAKE_CURRENT_LIST_DIR}/..)

function(tamsel_bind_resources target script)
  cmake_parse_arguments(PARSE_ARGV 2 BIND "" "TABLE" "INCLUDE_DIRS;DEPENDS")
  if(BIND_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "tamsel_bind_resources: unknown arguments ${BIND_UNPARSED_ARGUMENTS}")
  endif()
  get_filename_component(script_path ${script} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  get_filename_component(script_name ${script} NAME_WE)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/${target}_${script_name}_resources.cpp)

  set(arguments -I ${TAMSEL_RESOURCES_ROOT}/platform/include)
  foreach(directory ${BIND_INCLUDE_DIRS})
    get_filename_component(directory ${directory} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND arguments -I ${directory})
  endforeach()
  if(BIND_TABLE)
    list(APPEND arguments --table ${BIND_TABLE})
  endif()

  add_custom_command(
    OUTPUT ${output}
    COMMAND tamrc ${arguments} --depfile ${output}.d -o ${output} ${script_path}
    DEPENDS tamrc ${script_path} ${BIND_DEPENDS}
    DEPFILE ${output}.d
    COMMENT "Compiling resources ${script_path}"
    VERBATIM)
  # The generated source needs only the table's declaration; it gets the include directory
  # itself, so binding changes nothing in the target's own link or include settings.
  set_source_files_properties(${output} PROPERTIES
    GENERATED TRUE
    INCLUDE_DIRECTORIES ${TAMSEL_RESOURCES_ROOT}/platform/pmwin)
  target_sources(${target} PRIVATE ${output})
endfunction()
