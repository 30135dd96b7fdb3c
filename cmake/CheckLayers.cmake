# Checks that includes point one way, downwards, and that every source file has its place.
#   cmake -DSOURCE_DIR=<src> -DTABLE=<layers.cmake> -P CheckLayers.cmake
# TABLE holds one line per wing or ui family:
#   layer(<folder> ALLOWED <folders it may include> FILES <its files, relative to SOURCE_DIR>)
# Fails, naming each fault, when a listed file includes "<folder>/<file>" of a folder its wing or
# family does not use, or when a .h, .cpp or .qml file under SOURCE_DIR is in no list.

cmake_minimum_required(VERSION 3.24)
get_filename_component(SOURCE_DIR ${SOURCE_DIR} ABSOLUTE)
set(layer_folders "")
set(layer_all_files "")
macro(layer folder)
  cmake_parse_arguments(entry "" "" "ALLOWED;FILES" ${ARGN})
  string(REPLACE "/" "_" key ${folder})
  set(allowed_${key} ${entry_ALLOWED})
  set(files_${key} ${entry_FILES})
  list(APPEND layer_folders ${folder})
  list(APPEND layer_all_files ${entry_FILES})
endmacro()
include(${TABLE})

set(faults "")
foreach(folder ${layer_folders})
  string(REPLACE "/" "_" key ${folder})
  foreach(file ${files_${key}})
    if(NOT file MATCHES "\\.(h|cpp)$")
      continue()
    endif()
    if(NOT EXISTS ${SOURCE_DIR}/${file})
      list(APPEND faults "${file} is listed but does not exist")
      continue()
    endif()
    file(STRINGS ${SOURCE_DIR}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+/[^\"/]+\"")
    foreach(line ${includes})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)/[^\"/]+\".*$" "\\1" target "${line}")
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" header "${line}")
      # Only the folders of the layers are judged; a Qt or system header in quotes is not ours.
      if(target IN_LIST layer_folders AND NOT target IN_LIST allowed_${key})
        list(APPEND faults "${file} includes ${header}: ${folder} does not use ${target}")
      endif()
    endforeach()
  endforeach()
endforeach()

file(GLOB_RECURSE present RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*.h ${SOURCE_DIR}/*.cpp ${SOURCE_DIR}/*.qml)
list(SORT present)
foreach(file ${present})
  if(NOT file IN_LIST layer_all_files)
    list(APPEND faults "${file} is in no file list of its wing or family")
  endif()
endforeach()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "Includes must point one way and every file must be listed:\n  ${text}\n"
    "(the layers and their file lists are in src/CMakeLists.txt; see HACKING.md)")
endif()
