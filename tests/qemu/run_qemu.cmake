# cmake -DQEMU=<qemu-system-arm> -DIMAGE=<elf> -P run_qemu.cmake
# Boots the image on mps2-an385 in instruction-counted time (8 ns per
# instruction); its semihosting exit status is the result.
if(NOT EXISTS "${IMAGE}")
  message(STATUS "qemu test skipped: ${IMAGE} not built")
  return()
endif()
if(NOT QEMU)
  message(STATUS "qemu test skipped: qemu-system-arm not installed")
  return()
endif()

execute_process(
  COMMAND ${QEMU} -M mps2-an385 -nographic -monitor none -serial null -icount shift=3
          -semihosting-config enable=on,target=native -kernel ${IMAGE}
  TIMEOUT 30
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "kernel test image ended with status ${status}")
endif()
