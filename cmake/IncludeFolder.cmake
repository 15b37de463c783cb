# oa_include_folder_alone(target scope folder): puts one source folder on the target's
# include path by itself, through a link in the build tree, so that the target includes
# "<folder's name>/..." and can reach nothing beside the folder.
function(oa_include_folder_alone target scope folder)
    get_filename_component(name "${folder}" NAME)
    set(include "${CMAKE_CURRENT_BINARY_DIR}/include")
    file(MAKE_DIRECTORY "${include}")
    file(CREATE_LINK "${folder}" "${include}/${name}" SYMBOLIC)
    target_include_directories(${target} ${scope} "${include}")
endfunction()
