# The shipped programs' link script: the linker's own default script, as
# the installed linker prints it (ld --verbose), with one change: the lists
# of start-up and exit routines (.CRT$XC*, .CRT$XI*, .CRT$XL*, .CRT$XP*,
# .CRT$XT*) go at the end of .data instead of into a section of their own.
#
# Why: every section of a PE file takes at least one 512-byte block of the
# file, and .CRT holds six pointers (24 bytes). They are data the start-up
# code reads and the run time's start-up writes, as .data is; the loader
# treats both alike (readable, writable, not executable). The order of the
# lists and the symbols that mark their ends (___crt_xc_start__ ...) are
# kept as the default script writes them.
#
# Nothing is copied from the toolchain into the sources: the script is made
# at configure time from the linker that links. Should a linker print a
# script that does not have the statements this looks for, configuring
# fails saying so, rather than link with a script it did not mean to make.
# tools/check-pe checks the built file (no .CRT section, the lists inside
# .data), and the end-to-end tests run it: a program whose static objects
# were never constructed shows no dialog.
#
# nx_one_data_section_script(OUT_VAR) sets OUT_VAR to the script's path.
function(nx_one_data_section_script out_var)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -Wl,--verbose -nostdlib -o /dev/null -x c /dev/null
                  OUTPUT_VARIABLE printed ERROR_VARIABLE printed_error RESULT_VARIABLE ignored)
  # The script lies between two lines of '=' that ld prints around it.
  string(FIND "${printed}" "==================================================" begin)
  if(begin LESS 0)
    message(FATAL_ERROR "one-data-section: ${CMAKE_CXX_COMPILER} -Wl,--verbose printed no link script")
  endif()
  string(SUBSTRING "${printed}" ${begin} -1 printed)
  string(FIND "${printed}" "\n" line_end)
  math(EXPR line_end "${line_end} + 1")
  string(SUBSTRING "${printed}" ${line_end} -1 printed)
  string(FIND "${printed}" "\n==================================================" end)
  if(end LESS 0)
    message(FATAL_ERROR "one-data-section: the link script printed by ${CMAKE_CXX_COMPILER} has no end")
  endif()
  string(SUBSTRING "${printed}" 0 ${end} script)

  # The .CRT statement: "  .CRT BLOCK(__section_alignment__) :\n  {\n" ... "\n  }\n".
  set(crt_head "  .CRT BLOCK(__section_alignment__) :\n  {\n")
  string(FIND "${script}" "${crt_head}" crt_at)
  if(crt_at LESS 0)
    message(FATAL_ERROR "one-data-section: no .CRT statement in the linker's default script")
  endif()
  string(SUBSTRING "${script}" ${crt_at} -1 crt_rest)
  string(FIND "${crt_rest}" "\n  }\n" crt_close)
  string(LENGTH "${crt_head}" head_length)
  math(EXPR body_length "${crt_close} - ${head_length}")
  string(SUBSTRING "${crt_rest}" ${head_length} ${body_length} crt_body)
  math(EXPR statement_length "${crt_close} + 5")
  string(SUBSTRING "${crt_rest}" 0 ${statement_length} crt_statement)
  foreach(list XC XI XL XP XT)
    string(FIND "${crt_body}" "*(SORT(.CRT$${list}*))" found)
    if(found LESS 0)
      message(FATAL_ERROR "one-data-section: the .CRT statement has no .CRT$${list} list")
    endif()
  endforeach()
  string(REPLACE "${crt_statement}" "" script "${script}")

  # Into .data, at its end.
  set(data_head "  .data BLOCK(__section_alignment__) :\n  {\n")
  string(FIND "${script}" "${data_head}" data_at)
  if(data_at LESS 0)
    message(FATAL_ERROR "one-data-section: no .data statement in the linker's default script")
  endif()
  string(SUBSTRING "${script}" 0 ${data_at} before)
  string(SUBSTRING "${script}" ${data_at} -1 data_rest)
  string(FIND "${data_rest}" "\n  }\n" data_close)
  string(SUBSTRING "${data_rest}" 0 ${data_close} data_statement)
  string(SUBSTRING "${data_rest}" ${data_close} -1 after)
  set(script "${before}${data_statement}\n${crt_body}${after}")
  string(FIND "${before}${after}" ".CRT$" left)
  if(NOT left LESS 0)
    message(FATAL_ERROR "one-data-section: .CRT input sections outside the .CRT statement")
  endif()

  set(path ${CMAKE_BINARY_DIR}/one-data-section.ld)
  file(WRITE ${path} "/* Made by cmake/one-data-section.cmake from the default script of\n   ${CMAKE_CXX_COMPILER}: .CRT's lists at the end of .data. */\n${script}\n")
  set(${out_var} ${path} PARENT_SCOPE)
endfunction()
