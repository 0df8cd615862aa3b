# Builds the assets the executable carries and the static site beside it:
# assembles the planner page from its sources (cmake/page.cmake), fills the
# webhook into both pages as a JavaScript string literal, writes
# <out>/site/{index.html,legacy.html,rankwise.ico} and <out>/assets.cpp.
# Run as: cmake -DWEB=<web dir> -DOUT=<build dir> [-DWEBHOOK_FILE=<file>]
#         [-DOFFLINE_EXE=OFF] -P embed.cmake
# The pages offer rankwise.exe beside them ("Download Offline Version"); a
# build that has no such program to put there (OFFLINE_EXE off) leaves the
# link out of both pages rather than ship it dead.

cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/page.cmake")

set(placeholder "/*RANKWISE_WEBHOOK*/\"\"")

set(webhook_raw "")
set(webhook_hex "")
if(WEBHOOK_FILE)
  if(NOT EXISTS "${WEBHOOK_FILE}")
    message(FATAL_ERROR "RANKWISE_WEBHOOK_FILE names a missing file: ${WEBHOOK_FILE}")
  endif()
  file(READ "${WEBHOOK_FILE}" webhook_raw)
  file(READ "${WEBHOOK_FILE}" webhook_hex HEX)
endif()
string(STRIP "${webhook_raw}" webhook)

# A webhook URL is printable ASCII. Refusing anything else keeps the
# literal simple to get right: nothing in it can end the string or the
# script element once the few special characters are escaped.
string(LENGTH "${webhook}" len)
if(len GREATER 0)
  if(NOT webhook MATCHES "^[ -~]+$")
    message(FATAL_ERROR "The webhook file must hold one URL of printable ASCII characters")
  endif()
endif()
string(REPLACE "\\" "\\\\" literal "${webhook}")
string(REPLACE "\"" "\\\"" literal "${literal}")
string(REPLACE "'" "\\x27" literal "${literal}")
string(REPLACE "<" "\\x3c" literal "${literal}")
string(REPLACE ">" "\\x3e" literal "${literal}")
string(REPLACE "&" "\\x26" literal "${literal}")
set(literal "\"${literal}\"")

file(MAKE_DIRECTORY "${OUT}/site")
foreach(page index.html legacy.html)
  if(page STREQUAL "index.html")
    page_assemble("${WEB}" text)
  else()
    file(READ "${WEB}/${page}" text)
  endif()
  if(DEFINED OFFLINE_EXE AND NOT OFFLINE_EXE)
    string(REGEX REPLACE "[ \t]*<a [^>\n]*href=\"rankwise\\.exe\"[^>\n]*>Download Offline Version</a>\n?" "" text "${text}")
  endif()
  string(FIND "${text}" "${placeholder}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${page} lacks the webhook placeholder ${placeholder}")
  endif()
  string(REPLACE "${placeholder}" "${literal}" text "${text}")
  file(WRITE "${OUT}/site/${page}.new" "${text}")
  file(COPY_FILE "${OUT}/site/${page}.new" "${OUT}/site/${page}" ONLY_IF_DIFFERENT)
  file(REMOVE "${OUT}/site/${page}.new")
endforeach()
file(COPY_FILE "${WEB}/rankwise.ico" "${OUT}/site/rankwise.ico" ONLY_IF_DIFFERENT)

function(c_array name hex out)
  string(LENGTH "${hex}" n)
  math(EXPR size "${n} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  # One line per 32 bytes keeps compilers and editors comfortable.
  string(REGEX REPLACE "(('[^']*',){32})" "\\1\n" bytes "${bytes}")
  set(${out} "static const char ${name}_bytes[] = {${bytes}0};\nconst std::string_view ${name}(${name}_bytes, ${size});\n" PARENT_SCOPE)
endfunction()

file(READ "${OUT}/site/index.html" index_hex HEX)
file(READ "${OUT}/site/legacy.html" legacy_hex HEX)
file(READ "${WEB}/rankwise.ico" icon_hex HEX)
c_array(index_html "${index_hex}" a)
c_array(legacy_html "${legacy_hex}" b)
c_array(icon "${icon_hex}" c)
c_array(webhook "${webhook_hex}" d)
file(WRITE "${OUT}/assets.cpp.new" "// Generated from web/ by cmake/embed.cmake.\n#include \"assets.h\"\nnamespace assets {\n${a}${b}${c}${d}}\n")
file(COPY_FILE "${OUT}/assets.cpp.new" "${OUT}/assets.cpp" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}/assets.cpp.new")
