# Run by the build (cmake/layers.cmake) for one folder of src/: fails when a
# .cpp or .h of FOLDER includes a header of a folder outside REACH (the
# folder itself and those of the layers it is declared to build on, comma
# separated), or names a header through "..".  A header named without a
# folder is the folder's own.
cmake_minimum_required(VERSION 3.24)
string(REPLACE "," ";" reach "${REACH}")
file(GLOB files ${SRC}/${FOLDER}/*.cpp ${SRC}/${FOLDER}/*.h)
set(faults "")
foreach(file IN LISTS files)
  file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" header "${line}")
    get_filename_component(header_dir "${header}" DIRECTORY)
    file(RELATIVE_PATH shown ${SRC}/.. ${file})
    if(header MATCHES "(^|/)\\.\\.(/|$)")
      string(APPEND faults "\n  ${shown} includes \"${header}\": name the header from src/, without \"..\"")
    elseif(NOT header_dir STREQUAL "" AND NOT header_dir IN_LIST reach)
      string(APPEND faults "\n  ${shown} includes \"${header}\"")
    endif()
  endforeach()
endforeach()
if(faults)
  string(REPLACE ";" ", " shown_reach "${reach}")
  message(FATAL_ERROR "src/${FOLDER} may include only from ${shown_reach}, and:${faults}\n"
                      "A layer uses only the layers below it (korrimo_layer in CMakeLists.txt declares them): "
                      "move the declaration that the lower layer needs down, or the code that needs it up.")
endif()
# The stamp's folder is made here, since not every generator makes the
# folder of a custom command's output before running it.
get_filename_component(stamp_dir "${STAMP}" DIRECTORY)
file(MAKE_DIRECTORY "${stamp_dir}")
file(TOUCH ${STAMP})
