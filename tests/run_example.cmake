# Runs an example and compares what it prints on standard output with what
# it promises.
#   cmake -DPROGRAM=<file> -DEXPECTED=<file> [-DEMULATOR=<runner>] -P run_example.cmake
execute_process(COMMAND ${EMULATOR} ${PROGRAM}
	OUTPUT_VARIABLE printed
	RESULT_VARIABLE status)
if(NOT status EQUAL 0)
	message(FATAL_ERROR "${PROGRAM} ended with ${status} after printing:\n${printed}")
endif()
# A Windows program ends its lines with CR LF.
string(REPLACE "\r\n" "\n" printed "${printed}")
file(READ ${EXPECTED} expected)
if(NOT printed STREQUAL expected)
	message(FATAL_ERROR "${PROGRAM} printed:\n${printed}\ninstead of:\n${expected}")
endif()
