# Makes a tool's manual page with help2man from its own --help and --version,
# so that the page says what the program says. For pictool, whose options
# belong to its commands, a COMMANDS section adds each command's --help, the
# commands named by pictool itself (its usage message lists them).
#
#   cmake -DHELP2MAN=... -DTOOL=path/to/pictool -DNAME="one-line summary"
#         -DOUTPUT=pictool.1 [-DCOMMANDS=ON] -P man_page.cmake
cmake_minimum_required(VERSION 3.25)

get_filename_component(tool_name ${TOOL} NAME)
set(include_file ${OUTPUT}.include)
set(include_option)

# Text as roff shows it verbatim: backslashes escaped, and a line that would
# start with a control character (. or ') kept as text.
function(as_verbatim_roff text out)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

if(COMMANDS)
  execute_process(COMMAND ${TOOL} ERROR_VARIABLE usage OUTPUT_QUIET RESULT_VARIABLE status)
  if(NOT usage MATCHES "\ncommands:([^\n]*)\n")
    message(FATAL_ERROR "${tool_name} named no commands (exit ${status}): ${usage}")
  endif()
  string(STRIP "${CMAKE_MATCH_1}" names)
  string(REPLACE " " ";" names "${names}")
  file(WRITE ${include_file} "[COMMANDS]\nEach command's own --help:\n")
  set(include_option --include=${include_file})
  foreach(command IN LISTS names)
    execute_process(COMMAND ${TOOL} ${command} --help OUTPUT_VARIABLE help RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "${tool_name} ${command} --help failed (exit ${status})")
    endif()
    as_verbatim_roff("${help}" help)
    file(APPEND ${include_file} ".SS ${command}\n.nf\n${help}.fi\n")
  endforeach()
endif()

# help2man finds the synopsis in GNU's form, "Usage: A" and "  or:  B"; the
# tools say "usage: A" and align the further forms under it. help2man runs
# the tool through this, which gives the synopsis that form.
set(synopsis_form ${OUTPUT}.tool)
string(REPLACE "NAME" "${tool_name}" rewrite [[1,/^$/{s/^usage: /Usage: /;s/^       NAME /  or:  NAME /;}]])
file(WRITE ${synopsis_form} "#!/bin/sh\n\"${TOOL}\" \"\$@\" | sed -e '${rewrite}'\n")
file(CHMOD ${synopsis_form} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

execute_process(
  COMMAND ${HELP2MAN} --no-info --section=1 --name=${NAME} ${include_option} --output=${OUTPUT} ${synopsis_form}
  RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0 OR NOT errors STREQUAL "")
  file(REMOVE ${OUTPUT})
  message(FATAL_ERROR "help2man failed on ${tool_name} (exit ${status}): ${errors}")
endif()
