# Writes the injected script into a C++ source file as one string constant, so the binary carries
# exactly the text of the .js file. Called with -DINPUT=<script.js> -DOUTPUT=<source.cpp>.
file(READ "${INPUT}" script)
string(FIND "${script}" ")quillery_js\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} contains the raw-string delimiter")
endif()
file(WRITE "${OUTPUT}.tmp"
  "// Generated from ${INPUT}; edit that file.\n"
  "#include \"panel-host/bridge/injected_script.h\"\n\n"
  "namespace quillery::panel {\n\n"
  "const char* const kInjectedScriptTemplate = R\"quillery_js(${script})quillery_js\";\n\n"
  "}  // namespace quillery::panel\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
