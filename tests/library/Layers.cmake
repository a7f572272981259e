# The include roots keep the layers (cmake/Layers.cmake): a header that a module may not use is not found from
# its files, and one that it may use is. Each case compiles one include against the roots of a target, or of a
# file when that has roots of its own, as the build would.
function(xl_layer_case name target header expect)
  cmake_parse_arguments(C "" "FILE" "" ${ARGN})
  set(roots "$<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>")
  if(C_FILE)
    get_source_file_property(own ${PROJECT_SOURCE_DIR}/src/${C_FILE} TARGET_DIRECTORY ${target} INCLUDE_DIRECTORIES)
    set(roots "${own};${roots}")
  endif()
  add_test(NAME Layers.${name}
    COMMAND ${CMAKE_COMMAND} -DCXX=${CMAKE_CXX_COMPILER} "-DROOTS=$<JOIN:${roots},|>"
            "-DDEFINES=$<JOIN:$<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>,|>" -DHEADER=${header}
            -DEXPECT=${expect} -DWORK=${CMAKE_CURRENT_BINARY_DIR}/layers/${name}
            -P ${CMAKE_CURRENT_SOURCE_DIR}/library/include-root.cmake)
endfunction()

#              case                                 roots of               header
xl_layer_case(RuntimeSeesNoBase                     XenolinkPlatform       base/Log.h missing)
xl_layer_case(RuntimeSeesItsOwnHeaders              XenolinkPlatform       platform/runtime/Clock.h found)
xl_layer_case(BaseSeesNoProtocol                    xl_base                onvif/framework/OnvifResolution.h missing)
xl_layer_case(BaseSeesNoSoap                        xl_base                soap/SOAPCall.h missing)
xl_layer_case(BaseSeesTheRuntime                    xl_base                platform/net/Reactor.h found)
xl_layer_case(SoapSeesNoOnvif                       xl_soap                onvif/services/OnvifCore.h missing)
xl_layer_case(OnvifServicesSeeNoFramework           xl_onvif_services      onvif/framework/OnvifResolution.h missing)
xl_layer_case(OnvifComponentsSeeTheServices         xl_onvif_components    onvif/services/OnvifCore.h found)
xl_layer_case(Gb28181SeesNoOtherProtocol            xl_gb28181_components  onvif/components/OnvifClient.h missing)
xl_layer_case(Gb28181MediaSeesNoSignalling          xl_gb28181_media       gb28181/signalling/SipModule.h missing)
xl_layer_case(KitSeesNoBrand                        xl_adapters            adapters/brands/sony/Sony.h missing)
xl_layer_case(BrandSeesNoOtherBrand                 xl_adapters            adapters/brands/cpknc/CPKNC.h missing
              FILE adapters/brands/cprnc/CPRNCBrand.cpp)
xl_layer_case(BrandSeesItsOwnFolderAndTheKit        xl_adapters            adapters/brands/cprnc/CPRNC.h found
              FILE adapters/brands/cprnc/CPRNCBrand.cpp)
