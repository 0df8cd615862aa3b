# The planner page is kept as sources by concern and shipped as one file.
# web/page.html is the page's markup with one include line per source: a
# line holding only "@@" and a path under web/ (for example "@@ui/form.js")
# is replaced by that file's text. The template fixes the order; the build's
# dependencies and the embed step both read it here.

# page_sources(<web dir> <out var>): the sources the template names, in its
# order, as paths relative to <web dir>.
function(page_sources web out)
  file(READ "${web}/page.html" template)
  # Each match starts at the line feed before a marker, so "@@" elsewhere in
  # a line is never taken for one.
  string(REGEX MATCHALL "\n@@[^\n]*" markers "\n${template}")
  set(names "")
  foreach(marker IN LISTS markers)
    string(SUBSTRING "${marker}" 3 -1 name)
    if(NOT name MATCHES "^[A-Za-z0-9_-]+(/[A-Za-z0-9_-]+)*\\.(js|css)$")
      message(FATAL_ERROR "web/page.html: the include line \"@@${name}\" does not name a .js or .css file under web/")
    endif()
    if(name IN_LIST names)
      message(FATAL_ERROR "web/page.html includes ${name} twice")
    endif()
    if(NOT EXISTS "${web}/${name}")
      message(FATAL_ERROR "web/page.html includes ${name}, which is missing")
    endif()
    list(APPEND names "${name}")
  endforeach()
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

# page_assemble(<web dir> <out var>): the template with every source in its
# place. Only the template is searched for include lines, never a source's
# text. A source must not be able to end its element early: "</script" or
# "</style" would close it, and "<!--" in a script can keep the real end tag
# from closing it.
function(page_assemble web out)
  page_sources("${web}" names)
  file(READ "${web}/page.html" rest)
  # rest always starts with a line feed, so an include line on the first line
  # is found like any other.
  set(rest "\n${rest}")
  set(page "")
  foreach(name IN LISTS names)
    file(READ "${web}/${name}" text)
    string(REGEX MATCH "</[sS][cC][rR][iI][pP][tT]|</[sS][tT][yY][lL][eE]|<!--" found "${text}")
    if(found)
      message(FATAL_ERROR "web/${name} holds \"${found}\", which could end its element of the page early")
    endif()
    # The end tag or markup after an include line stays on a line of its own.
    if(NOT text STREQUAL "" AND NOT text MATCHES "\n$")
      string(APPEND text "\n")
    endif()
    set(line "\n@@${name}\n")
    string(FIND "${rest}" "${line}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "web/page.html: the include line \"@@${name}\" must end with a line feed")
    endif()
    string(SUBSTRING "${rest}" 1 ${at} head)
    string(LENGTH "${line}" skip)
    math(EXPR skip "${at} + ${skip}")
    string(SUBSTRING "${rest}" ${skip} -1 rest)
    set(rest "\n${rest}")
    string(APPEND page "${head}${text}")
  endforeach()
  string(SUBSTRING "${rest}" 1 -1 rest)
  set(${out} "${page}${rest}" PARENT_SCOPE)
endfunction()
