# libXenolink.so exports its entry points and the classes a host may use, nothing else: every defined dynamic
# symbol must be one of those.
execute_process(COMMAND nm -D --defined-only -C ${LIBRARY} OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
string(REPLACE "\n" ";" lines "${symbols}")
set(allowed
  "^init(Onvif|HttpRtsp|GB28181|Hikvision|PSIA|KZPL|DeviceDiscovery)ComponentLibrary$"
  "^destroyGB28181ComponentLibrary$"
  "RPC::HttpRtsp::" "RPC::CBaseMediaSession" "RPC::GB28181::CGB28181Client"
  "^_init$" "^_fini$")
set(stray "")
foreach(line IN LISTS lines)
  if(line STREQUAL "")
    continue()
  endif()
  string(REGEX REPLACE "^[0-9a-f]* [A-Za-z] " "" name "${line}")
  set(ok FALSE)
  foreach(pattern IN LISTS allowed)
    if(name MATCHES "${pattern}")
      set(ok TRUE)
    endif()
  endforeach()
  if(NOT ok)
    list(APPEND stray "${name}")
  endif()
endforeach()
if(stray)
  list(JOIN stray "\n  " text)
  message(FATAL_ERROR "libXenolink.so exports more than it should:\n  ${text}")
endif()
