# The layers of src/: one library a folder, each declaring the folders it
# builds on, so that the build itself keeps the layers apart.
#
#   korrimo_layer(<folder> [DEPENDS <folder>...] [LEAVE_OUT <file>...])
#
# makes the library korrimo_<folder, "/" as "_"> (core/app: korrimo_core_app)
# from every .cpp of src/<folder> (a glob: a file added to the folder lands
# in its layer without an edit here), linked to the layers it depends on,
# which must be declared before it, so that no cycle can be declared.  Its
# files may include their own folder's headers and those of the folders its
# dependencies may include, nothing above: cmake/check_layer.cmake checks
# every .cpp and .h of the folder (LEAVE_OUT ones too, such as the other
# system's sources or a program's main.cpp) before the library is compiled,
# and an include from another folder fails the build.  A folder without a
# .cpp becomes an interface library of headers.
# True in out_var when folder is a declared layer.
function(korrimo_is_layer folder out_var)
  string(REPLACE "/" "_" name "${folder}")
  get_property(declared GLOBAL PROPERTY KORRIMO_LAYER_REACH_${name} SET)
  set(${out_var} ${declared} PARENT_SCOPE)
endfunction()

function(korrimo_layer folder)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "DEPENDS;LEAVE_OUT")
  string(REPLACE "/" "_" name "${folder}")
  set(target korrimo_${name})
  set(dir ${PROJECT_SOURCE_DIR}/src/${folder})
  file(GLOB files CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  file(GLOB headers CONFIGURE_DEPENDS ${dir}/*.h)
  if(arg_LEAVE_OUT)
    list(TRANSFORM arg_LEAVE_OUT PREPEND ${dir}/)
    list(REMOVE_ITEM sources ${arg_LEAVE_OUT})
  endif()

  # The folders its files may include from: its own and what each
  # dependency may include.
  set(reach ${folder})
  set(deps "")
  foreach(dep IN LISTS arg_DEPENDS)
    string(REPLACE "/" "_" dep_name "${dep}")
    korrimo_is_layer(${dep} declared)
    if(NOT declared)
      message(FATAL_ERROR "The layer ${folder} depends on ${dep}, which is not declared before it: "
                          "a layer builds only on layers below it.")
    endif()
    get_property(dep_reach GLOBAL PROPERTY KORRIMO_LAYER_REACH_${dep_name})
    list(APPEND reach ${dep_reach})
    list(APPEND deps korrimo_${dep_name})
  endforeach()
  list(REMOVE_DUPLICATES reach)
  set_property(GLOBAL PROPERTY KORRIMO_LAYER_REACH_${name} ${reach})
  set_property(GLOBAL APPEND PROPERTY KORRIMO_LAYERS ${folder})

  if(sources)
    add_library(${target} STATIC ${sources} ${headers})
    target_link_libraries(${target} PUBLIC ${deps})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  else()
    add_library(${target} INTERFACE ${headers})
    target_link_libraries(${target} INTERFACE ${deps})
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR}/src)
  endif()
  set_property(GLOBAL APPEND PROPERTY KORRIMO_LAYER_SOURCES_${name} ${sources})

  string(REPLACE ";" "," reach_arg "${reach}")
  set(stamp ${CMAKE_BINARY_DIR}/layers/${name}.checked)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DFOLDER=${folder} -DSRC=${PROJECT_SOURCE_DIR}/src -DREACH=${reach_arg}
            -DSTAMP=${stamp} -P ${PROJECT_SOURCE_DIR}/cmake/check_layer.cmake
    DEPENDS ${files} ${PROJECT_SOURCE_DIR}/cmake/check_layer.cmake
    COMMENT "Checking what src/${folder} includes"
    VERBATIM)
  add_custom_target(${target}_includes DEPENDS ${stamp})
  add_dependencies(${target} ${target}_includes)
endfunction()

# The layers declared so far under src/<root>, lowest first, in out_var.
function(korrimo_layers_under root out_var)
  get_property(layers GLOBAL PROPERTY KORRIMO_LAYERS)
  list(FILTER layers INCLUDE REGEX "^${root}/")
  set(${out_var} ${layers} PARENT_SCOPE)
endfunction()

# The .cpp files the layers of the folders given build from, in out_var.
function(korrimo_layer_sources out_var)
  set(all "")
  foreach(folder IN LISTS ARGN)
    string(REPLACE "/" "_" name "${folder}")
    get_property(sources GLOBAL PROPERTY KORRIMO_LAYER_SOURCES_${name})
    list(APPEND all ${sources})
  endforeach()
  set(${out_var} ${all} PARENT_SCOPE)
endfunction()

# Fails the configuration when a folder under src/<root> holds sources but is
# no declared layer (a new folder, or a folder inside a layer's), whose files
# no library would build.
function(korrimo_require_layers root)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${root}/*.cpp ${PROJECT_SOURCE_DIR}/src/${root}/*.h)
  foreach(file IN LISTS files)
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR}/src ${file})
    get_filename_component(folder ${relative} DIRECTORY)
    korrimo_is_layer(${folder} declared)
    if(NOT declared)
      message(FATAL_ERROR "src/${folder} is no layer, so nothing would build ${relative}: declare it in "
                          "CMakeLists.txt with korrimo_layer(${folder} DEPENDS <the layers it builds on>).")
    endif()
  endforeach()
endfunction()
