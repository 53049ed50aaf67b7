# Plain-text resources compiled in as C++ string constants, so that long texts (the rewrite's
# prompts) live as files in the source tree and not as literals in code.
#
#   murmurly_embed_text(OUTPUT <file.cpp> NAMESPACE <ns> ENTRIES <name> <file> [<name> <file>...])
#
# generates <file.cpp> defining `extern const std::string_view <ns>::<name>` for each entry (the
# file's bytes without its final line feed); the declarations live in a hand-written header. It is
# regenerated whenever a text file changes. Run with -P, the same file does the generating.

if(CMAKE_SCRIPT_MODE_FILE)
  set(content "// Generated from text files by cmake/EmbedText.cmake: edit the files, not this.\n")
  string(APPEND content "#include <string_view>\n\nnamespace ${NAMESPACE} {\n")
  string(REPLACE "|" ";" entries "${ENTRIES}")
  list(LENGTH entries count)
  math(EXPR last "${count} - 1")
  foreach(i RANGE 0 ${last} 2)
    math(EXPR j "${i} + 1")
    list(GET entries ${i} name)
    list(GET entries ${j} file)
    file(READ "${file}" text)
    string(REGEX REPLACE "\n$" "" text "${text}")
    string(FIND "${text}" ")embedded\"" clash)
    if(NOT clash EQUAL -1)
      message(FATAL_ERROR "${file} holds the raw-string delimiter )embedded\"")
    endif()
    string(APPEND content "extern const std::string_view ${name};\n")
    string(APPEND content "const std::string_view ${name} = R\"embedded(${text})embedded\";\n")
  endforeach()
  string(APPEND content "}  // namespace ${NAMESPACE}\n")
  file(WRITE "${OUTPUT}.tmp" "${content}")
  file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
  file(REMOVE "${OUTPUT}.tmp")
  return()
endif()

set(MURMURLY_EMBED_TEXT_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

function(murmurly_embed_text)
  cmake_parse_arguments(ARG "" "OUTPUT;NAMESPACE" "ENTRIES" ${ARGN})
  set(files "")
  set(i 1)
  foreach(item IN LISTS ARG_ENTRIES)
    if(i EQUAL 0)
      list(APPEND files "${item}")
      set(i 1)
    else()
      set(i 0)
    endif()
  endforeach()
  string(REPLACE ";" "|" entries "${ARG_ENTRIES}")
  add_custom_command(OUTPUT ${ARG_OUTPUT}
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${ARG_OUTPUT} -DNAMESPACE=${ARG_NAMESPACE} "-DENTRIES=${entries}"
            -P ${MURMURLY_EMBED_TEXT_SCRIPT}
    DEPENDS ${files} ${MURMURLY_EMBED_TEXT_SCRIPT}
    COMMENT "Embedding ${files}"
    VERBATIM)
endfunction()
