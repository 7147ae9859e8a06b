# Chip build: the figures step of an image, Nerifon.figures.txt beside it.
# The tool is compiled for the build machine, as lpc-checksum is.
set(stack_report_sources
  ${stack_report_dir}/call_graph.cpp
  ${stack_report_dir}/gcc_reports.cpp
  ${stack_report_dir}/disassembly.cpp
  ${stack_report_dir}/library_table.cpp
  ${stack_report_dir}/memory_figures.cpp
  ${stack_report_dir}/figures.cpp
  ${stack_report_dir}/main.cpp
  ${PROJECT_SOURCE_DIR}/sim/parse/number.cpp)
file(GLOB stack_report_headers ${stack_report_dir}/*.h)
set(stack_report_exe ${CMAKE_BINARY_DIR}/host-tools/stack-report)
add_custom_command(
  OUTPUT ${stack_report_exe}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/host-tools
  COMMAND ${NERIFON_HOST_CXX} -std=c++20 -O2 -Wall -Wextra -Werror -Wshadow -Wundef -I${stack_report_dir} -I${PROJECT_SOURCE_DIR}
          ${stack_report_sources} -o ${stack_report_exe}
  DEPENDS ${stack_report_sources} ${stack_report_headers}
  COMMENT "Building the host tool stack-report")
add_custom_target(stack_report_host DEPENDS ${stack_report_exe})

# The kernel's record sizes as the chip compiler lays them out.
add_library(nerifon_heap_records OBJECT ${stack_report_dir}/heap_records.cpp)
target_include_directories(nerifon_heap_records PRIVATE ${stack_report_dir} ${PROJECT_SOURCE_DIR}/kernel/src)
target_link_libraries(nerifon_heap_records PRIVATE fw_kernel)
set(heap_records_bin ${CMAKE_BINARY_DIR}/heap_records.bin)
add_custom_command(
  OUTPUT ${heap_records_bin}
  COMMAND ${CMAKE_OBJCOPY} -O binary -j .heap_records $<TARGET_OBJECTS:nerifon_heap_records> ${heap_records_bin}
  DEPENDS nerifon_heap_records $<TARGET_OBJECTS:nerifon_heap_records>
  COMMENT "Kernel record sizes for the figures")

function(nerifon_image_figures image libraries)
  set(report_dirs "")
  foreach(t ${libraries})
    get_target_property(bdir ${t} BINARY_DIR)
    list(APPEND report_dirs --reports ${bdir}/CMakeFiles/${t}.dir)
  endforeach()
  set(out ${CMAKE_BINARY_DIR}/${image})
  add_custom_command(
    OUTPUT ${out}.figures.txt
    COMMAND sh -c "${CMAKE_OBJDUMP} -d --no-show-raw-insn $<TARGET_FILE:${image}> > ${out}.dis"
    COMMAND sh -c "${CMAKE_SIZE} $<TARGET_FILE:${image}> > ${out}.size"
    COMMAND ${stack_report_exe} ${report_dirs}
            --disassembly ${out}.dis --size ${out}.size --heap-records ${heap_records_bin}
            --library ${stack_report_dir}/library_figures.txt
            --ram 32768 --flash-goal 20KiB
            --mutex xMutexTerminal --queue xQueueCola:5x4
            --task vRunReadSensors:2000:1.2KiB --task vRunSendDataSensors:2000:1.7KiB
            --idle prvIdleTask --main ResetISR
            --handlers xPortSysTickHandler,xPortPendSVHandler
            --handlers UART0_IRQHandler,UART1_IRQHandler,UART3_IRQHandler,vPortSVCHandler
            --title "Figures of ${image}.elf" --output ${out}.figures.txt
    DEPENDS ${image} stack_report_host ${stack_report_exe} ${heap_records_bin} ${stack_report_dir}/library_figures.txt
    VERBATIM
    COMMENT "Memory and stack figures of ${image}")
  add_custom_target(${image}_figures ALL DEPENDS ${out}.figures.txt)
endfunction()
