# The layers of the tree, drawn by the build: configuring reads the includes of the tree's own
# C++ files ("#include "folder/..."") and stops at every one that reaches across a layer.
#
# Top folders: a file includes from its own top folder and the ones below it, never from one above
# or beside it. Each top folder names the ones right below it, declared from the bottom up:
#   quillery_top_folder(folder [ABOVE folder...])
#
# Folder libraries: a top folder (transcribe-cli/, panel-host/, helper-app/Sources/ ...) split into
# one static library per folder. A library names the libraries it uses, PUBLIC those its headers
# include, and its files (its sources and its folder's headers) include from its own folder and
# the folders of the libraries it links only, in every top folder split so:
#   quillery_folder_library(target FOLDER folder [PART] SOURCES files... [PUBLIC libraries...]
#                           [PRIVATE libraries...])
# A program or a module built from a folder of its own is checked the same way:
#   quillery_folder_target(target FOLDER folder [PART])
# FOLDER is relative to the calling CMakeLists.txt. PART marks a second target of a folder, whose
# headers the first one checks.
#
# quillery_check_layers(), once every folder is configured, checks both.

function(quillery_top_folder folder)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "ABOVE")
  set(below ${arg_ABOVE})
  foreach(lower IN LISTS arg_ABOVE)
    get_property(lower_declared GLOBAL PROPERTY QUILLERY_BELOW_${lower} SET)
    if(NOT lower_declared)
      message(FATAL_ERROR "quillery_top_folder(${folder}): ${lower} is not declared before it")
    endif()
    get_property(lower_below GLOBAL PROPERTY QUILLERY_BELOW_${lower})
    list(APPEND below ${lower_below})
  endforeach()
  list(REMOVE_DUPLICATES below)
  set_property(GLOBAL PROPERTY QUILLERY_BELOW_${folder} "${below}")
  set_property(GLOBAL APPEND PROPERTY QUILLERY_TOP_FOLDERS ${folder})
endfunction()

function(quillery_folder_target target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "PART" "FOLDER" "")
  if(NOT arg_FOLDER OR arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "quillery_folder_target(${target}): give FOLDER, PART and nothing else")
  endif()
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/${arg_FOLDER})
  set_target_properties(${target} PROPERTIES QUILLERY_FOLDER ${folder}
    QUILLERY_FOLDER_PART ${arg_PART})
  set_property(GLOBAL APPEND PROPERTY QUILLERY_FOLDER_TARGETS ${target})
endfunction()

function(quillery_folder_library target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "PART" "FOLDER" "SOURCES;PUBLIC;PRIVATE")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR
      "quillery_folder_library(${target}): give FOLDER, SOURCES, PUBLIC, PRIVATE, PART only")
  endif()
  add_library(${target} STATIC ${arg_SOURCES})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${arg_PUBLIC} PRIVATE ${arg_PRIVATE})
  if(arg_PART)
    quillery_folder_target(${target} FOLDER ${arg_FOLDER} PART)
  else()
    quillery_folder_target(${target} FOLDER ${arg_FOLDER})
  endif()
endfunction()

# The folders a file includes from, in the variable includes_of_<file> of the caller's scope,
# read once per file.
macro(quillery_read_includes file)
  if(NOT DEFINED includes_of_${file})
    file(STRINGS ${PROJECT_SOURCE_DIR}/${file} includes_of_${file} REGEX "^#include \"[^\"]+/")
    list(TRANSFORM includes_of_${file} REPLACE "^#include \"([^\"]+)/[^/\"]+\".*" "\\1")
  endif()
endmacro()

# A folder target's files, relative to the tree: its sources (not those the build writes) and,
# unless it is a folder's second target, its folder's headers.
function(quillery_folder_files target out)
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  if(NOT sources)
    set(sources "")
  endif()
  set(files "")
  foreach(source IN LISTS sources)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir})
    cmake_path(IS_PREFIX PROJECT_BINARY_DIR ${source} generated)
    if(NOT generated)
      file(RELATIVE_PATH source ${PROJECT_SOURCE_DIR} ${source})
      list(APPEND files ${source})
    endif()
  endforeach()
  get_target_property(part ${target} QUILLERY_FOLDER_PART)
  if(NOT part)
    get_target_property(folder ${target} QUILLERY_FOLDER)
    file(GLOB headers RELATIVE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/${folder}/*.h)
    list(APPEND files ${headers})
  endif()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

function(quillery_check_layers)
  get_property(targets GLOBAL PROPERTY QUILLERY_FOLDER_TARGETS)
  # The top folders split into folders, as an expression that takes one of their folders.
  set(split "")
  foreach(target IN LISTS targets)
    get_target_property(folder ${target} QUILLERY_FOLDER)
    cmake_path(GET folder PARENT_PATH parent)
    list(APPEND split ${parent})
  endforeach()
  list(REMOVE_DUPLICATES split)
  list(JOIN split "|" split)
  foreach(target IN LISTS targets)
    get_target_property(folder ${target} QUILLERY_FOLDER)
    get_target_property(links ${target} LINK_LIBRARIES)
    set(linked ${folder})
    foreach(link IN LISTS links)
      if(TARGET ${link})
        get_target_property(link_folder ${link} QUILLERY_FOLDER)
        if(link_folder)
          list(APPEND linked ${link_folder})
        endif()
      endif()
    endforeach()
    quillery_folder_files(${target} files)
    foreach(file IN LISTS files)
      quillery_read_includes(${file})
      foreach(included IN LISTS includes_of_${file})
        if(included MATCHES "^((${split})/[^/]+)" AND NOT CMAKE_MATCH_1 IN_LIST linked)
          message(SEND_ERROR "${file} includes ${CMAKE_MATCH_1}/, a folder ${target} does not link")
        endif()
      endforeach()
    endforeach()
  endforeach()

  get_property(top_folders GLOBAL PROPERTY QUILLERY_TOP_FOLDERS)
  list(JOIN top_folders "|" any_top_folder)
  foreach(top_folder IN LISTS top_folders)
    get_property(below GLOBAL PROPERTY QUILLERY_BELOW_${top_folder})
    if(below)
      list(JOIN below "/, " below_text)
      set(below_text "below it: ${below_text}/")
    else()
      set(below_text "nothing is below it")
    endif()
    file(GLOB_RECURSE files RELATIVE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/${top_folder}/*.h
      ${PROJECT_SOURCE_DIR}/${top_folder}/*.cpp)
    foreach(file IN LISTS files)
      quillery_read_includes(${file})
      foreach(included IN LISTS includes_of_${file})
        if(included MATCHES "^(${any_top_folder})(/|$)" AND NOT CMAKE_MATCH_1 STREQUAL top_folder
           AND NOT CMAKE_MATCH_1 IN_LIST below)
          message(SEND_ERROR "${file} includes ${CMAKE_MATCH_1}/, which is not below "
            "${top_folder}/ (${below_text})")
        endif()
      endforeach()
    endforeach()
  endforeach()
endfunction()
