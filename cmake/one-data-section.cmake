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
# Splits `script` at the output statement that begins with `head` and ends
# with the line "  }": the text before it, its body (between the two), and
# the text after it. Fails the configuring when there is no such statement.
function(nx_split_statement script head what before_var body_var after_var)
  string(FIND "${script}" "${head}" at)
  if(at LESS 0)
    message(FATAL_ERROR "one-data-section: no ${what} statement in the linker's default script")
  endif()
  string(SUBSTRING "${script}" 0 ${at} before)
  string(LENGTH "${head}" head_length)
  math(EXPR body_at "${at} + ${head_length}")
  string(SUBSTRING "${script}" ${body_at} -1 rest)
  string(FIND "${rest}" "\n  }\n" close)
  if(close LESS 0)
    message(FATAL_ERROR "one-data-section: the ${what} statement has no end")
  endif()
  string(SUBSTRING "${rest}" 0 ${close} body)
  math(EXPR after_at "${close} + 5")
  string(SUBSTRING "${rest}" ${after_at} -1 after)
  set(${before_var} "${before}" PARENT_SCOPE)
  set(${body_var} "${body}" PARENT_SCOPE)
  set(${after_var} "${after}" PARENT_SCOPE)
endfunction()

# nx_one_data_section_script(OUT_VAR) sets OUT_VAR to the script's path.
function(nx_one_data_section_script out_var)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -Wl,--verbose -nostdlib -o /dev/null -x c /dev/null
                  OUTPUT_VARIABLE printed ERROR_VARIABLE printed_error RESULT_VARIABLE ignored)
  # The script lies between two lines of '=' that ld prints around it.
  set(rule "==================================================")
  string(FIND "${printed}" "${rule}" begin)
  if(begin LESS 0)
    message(FATAL_ERROR "one-data-section: ${CMAKE_CXX_COMPILER} -Wl,--verbose printed no link script")
  endif()
  string(SUBSTRING "${printed}" ${begin} -1 printed)
  string(FIND "${printed}" "\n" line_end)
  math(EXPR line_end "${line_end} + 1")
  string(SUBSTRING "${printed}" ${line_end} -1 printed)
  string(FIND "${printed}" "\n${rule}" end)
  if(end LESS 0)
    message(FATAL_ERROR "one-data-section: the link script printed by ${CMAKE_CXX_COMPILER} has no end")
  endif()
  string(SUBSTRING "${printed}" 0 ${end} script)

  # The .CRT statement taken out, its lists checked.
  nx_split_statement("${script}" "  .CRT BLOCK(__section_alignment__) :\n  {\n" .CRT before crt_body after)
  foreach(list XC XI XL XP XT)
    string(FIND "${crt_body}" "*(SORT(.CRT$${list}*))" found)
    if(found LESS 0)
      message(FATAL_ERROR "one-data-section: the .CRT statement has no .CRT$${list} list")
    endif()
  endforeach()
  string(FIND "${before}${after}" ".CRT$" left)
  if(NOT left LESS 0)
    message(FATAL_ERROR "one-data-section: .CRT input sections outside the .CRT statement")
  endif()

  # Its body at the end of .data's.
  set(data_head "  .data BLOCK(__section_alignment__) :\n  {\n")
  nx_split_statement("${before}${after}" "${data_head}" .data before data_body after)
  set(script "${before}${data_head}${data_body}\n${crt_body}\n  }\n${after}")

  set(path ${CMAKE_BINARY_DIR}/one-data-section.ld)
  file(WRITE ${path} "/* Made by cmake/one-data-section.cmake from the default script of\n   ${CMAKE_CXX_COMPILER}: .CRT's lists at the end of .data. */\n${script}\n")
  set(${out_var} ${path} PARENT_SCOPE)
endfunction()
