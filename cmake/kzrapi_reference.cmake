# Makes the scripting reference page from the kzrapi binding table:
#   cmake -DTABLE=<kzrapi_bindings.def> -DOUTPUT=<page.html> -P kzrapi_reference.cmake
# One section per Python class in the table's order, one row per binding
# (a name listed again is an overload).
file(STRINGS "${TABLE}" rows REGEX "^KZR_BINDING\\(")
set(body "")
set(current "")
foreach(row IN LISTS rows)
  if(NOT row MATCHES "^KZR_BINDING\\(\"([^\"]*)\", \"([^\"]*)\", \"([^\"]*)\"\\)")
    continue()
  endif()
  set(class "${CMAKE_MATCH_1}")
  set(name "${CMAKE_MATCH_2}")
  set(arguments "${CMAKE_MATCH_3}")
  if(NOT class STREQUAL current)
    if(NOT current STREQUAL "")
      string(APPEND body "</table>\n")
    endif()
    string(APPEND body "<h2 id=\"${class}\">${class}</h2>\n<table>\n<tr><th>name</th><th>arguments</th></tr>\n")
    set(current "${class}")
  endif()
  string(APPEND body "<tr><td><code>${name}</code></td><td><code>(${arguments})</code></td></tr>\n")
endforeach()
if(NOT current STREQUAL "")
  string(APPEND body "</table>\n")
endif()
file(WRITE "${OUTPUT}" "<!DOCTYPE html>\n<html lang=\"ja\"><head><meta charset=\"utf-8\"><title>kzrapi</title>
<style>body{font-family:sans-serif} td,th{padding:2px 8px;text-align:left} table{border-collapse:collapse}</style>
</head><body>\n<h1>kzrapi</h1>\n<p>Functions of the module kzrapi that layout scripts call, by class.</p>\n${body}</body></html>\n")
