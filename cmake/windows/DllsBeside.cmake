# The DLLs that the Windows programs ship with: libgcrypt and libgpg-error
# (src/crypt) and libcsv (src/storage), kept DLLs because they are under the
# LGPL. Windows looks for a program's DLLs in its own folder first.
#   vorlask_dlls_beside(<target>)
# copies the DLLs that <target> links to beside it after each build; <target>
# must link at least one.
function(vorlask_dlls_beside target)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_RUNTIME_DLLS:${target}>
      $<TARGET_FILE_DIR:${target}>
    COMMAND_EXPAND_LISTS)
endfunction()
