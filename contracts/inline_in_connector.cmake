# Writes the connector with the contract inside it, for the copy the helper installs into
# Resolve's scripts folder, where the connector is one file on its own:
#   cmake -DCONNECTOR=<Quillery.py> -DCONTRACT=<local-server.json> -DOUTPUT=<file> -P <this>
# The source's line `CONTRACT_TEXT = None` becomes the contract as a raw string.
file(READ ${CONNECTOR} script)
file(READ ${CONTRACT} contract)
set(placeholder "\nCONTRACT_TEXT = None\n")
string(FIND "${script}" "${placeholder}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${CONNECTOR} has no line 'CONTRACT_TEXT = None' for the contract")
endif()
string(FIND "${contract}" "'''" quotes)
if(NOT quotes EQUAL -1)
  message(FATAL_ERROR "${CONTRACT} holds three single quotes, which end the inlined text")
endif()
string(STRIP "${contract}" contract)
string(REPLACE "${placeholder}" "\nCONTRACT_TEXT = r'''${contract}'''\n" script "${script}")
file(WRITE ${OUTPUT}.tmp "${script}")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
