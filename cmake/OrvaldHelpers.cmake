# orvald_test(NAME SOURCES... LIBS ... [LABELS ...])
# One GoogleTest executable; each test case becomes its own ctest entry. LABELS "tsan" marks
# tests that the ThreadSanitizer build runs too.
function(orvald_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES LABELS "${T_LABELS}")
  set_property(GLOBAL APPEND PROPERTY ORVALD_TESTS ${name})
  if("tsan" IN_LIST T_LABELS)
    set_property(GLOBAL APPEND PROPERTY ORVALD_TSAN_TESTS ${name})
  endif()
endfunction()

# orvald_proto_library(NAME ROOT dir PROTOS a.proto... [GRPC] [DEPS lib...])
# Generates C++ (and gRPC stubs with GRPC) for PROTOS, paths relative to ROOT, into the build
# tree, and builds them as a static library whose include path is the generated root.
function(orvald_proto_library name)
  cmake_parse_arguments(P "GRPC" "ROOT" "PROTOS;DEPS;IMPORTS" ${ARGN})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/gen)
  file(MAKE_DIRECTORY ${out})
  set(srcs)
  set(import_flags -I${P_ROOT})
  foreach(dir ${P_IMPORTS})
    list(APPEND import_flags -I${dir})
  endforeach()
  foreach(proto ${P_PROTOS})
    string(REGEX REPLACE "\\.proto$" "" stem ${proto})
    set(gen ${out}/${stem}.pb.cc ${out}/${stem}.pb.h)
    set(plugin_args)
    if(P_GRPC)
      list(APPEND gen ${out}/${stem}.grpc.pb.cc ${out}/${stem}.grpc.pb.h)
      set(plugin_args --grpc_out=${out} --plugin=protoc-gen-grpc=$<TARGET_FILE:gRPC::grpc_cpp_plugin>)
    endif()
    add_custom_command(
      OUTPUT ${gen}
      COMMAND protobuf::protoc ${import_flags} --cpp_out=${out} ${plugin_args} ${P_ROOT}/${proto}
      DEPENDS ${P_ROOT}/${proto} protobuf::protoc
      COMMENT "protoc ${proto}")
    list(APPEND srcs ${gen})
  endforeach()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} SYSTEM PUBLIC ${out})
  target_link_libraries(${name} PUBLIC protobuf::libprotobuf ${P_DEPS})
  if(P_GRPC)
    target_link_libraries(${name} PUBLIC gRPC::grpc++)
  endif()
endfunction()
