# The Vulkan library's 32 shader modules: each compiled at build time from its GLSL 4.50
# source with glslangValidator (SPIR-V 1.0 for Vulkan 1.0) and embedded by embed.cmake as
# a byte array in one generated source of lf_renderer_vulkan. A source that does not
# compile fails the build. No SPIR-V is kept in the source tree.
# Sets LF_VK_SHADER_SOURCE (the generated source) for the caller.
find_program(GLSLANG_VALIDATOR glslangValidator REQUIRED)

set(lf_shader_dir ${CMAKE_CURRENT_LIST_DIR})
set(lf_spv_dir ${CMAKE_CURRENT_BINARY_DIR}/vk_shaders)
file(MAKE_DIRECTORY ${lf_spv_dir})

# name:stage:source:defines (comma-separated), in any order (vk_shader_modules.h holds
# the creation order).
set(lf_vk_modules
  st_vert:vert:generic.vert:NUM_TEXTURES=1
  st_fog_vert:vert:generic.vert:NUM_TEXTURES=1,USE_FOG
  st_enviro_vert:vert:generic.vert:NUM_TEXTURES=1,USE_ENVIRO
  st_enviro_fog_vert:vert:generic.vert:NUM_TEXTURES=1,USE_ENVIRO,USE_FOG
  mt_vert:vert:generic.vert:NUM_TEXTURES=2
  mt_fog_vert:vert:generic.vert:NUM_TEXTURES=2,USE_FOG
  mt2_vert:vert:generic.vert:NUM_TEXTURES=3
  mt2_fog_vert:vert:generic.vert:NUM_TEXTURES=3,USE_FOG
  st_frag:frag:generic.frag:NUM_TEXTURES=1
  st_fog_frag:frag:generic.frag:NUM_TEXTURES=1,USE_FOG
  st_df_frag:frag:depth_fragment.frag:
  color_frag:frag:color.frag:
  color_vert:vert:position.vert:
  mt_frag:frag:generic.frag:NUM_TEXTURES=2
  mt_fog_frag:frag:generic.frag:NUM_TEXTURES=2,USE_FOG
  mt2_frag:frag:generic.frag:NUM_TEXTURES=3
  mt2_fog_frag:frag:generic.frag:NUM_TEXTURES=3,USE_FOG
  fog_vert:vert:position.vert:USE_FOG
  fog_frag:frag:fog.frag:
  dot_vert:vert:position.vert:
  dot_frag:frag:dot.frag:
  light_vert:vert:light.vert:
  light_fog_vert:vert:light.vert:USE_FOG
  light_frag:frag:light.frag:
  light_fog_frag:frag:light.frag:USE_FOG
  light1_frag:frag:light.frag:LINEAR
  light1_fog_frag:frag:light.frag:LINEAR,USE_FOG
  bloom_frag:frag:bloom.frag:
  blur_frag:frag:blur.frag:
  blend_frag:frag:blend.frag:
  gamma_frag:frag:gamma.frag:
  gamma_vert:vert:gamma.vert:
)

file(GLOB lf_shader_includes CONFIGURE_DEPENDS ${lf_shader_dir}/*.glsl)
set(lf_spv_files)
set(lf_spv_names)
foreach(module IN LISTS lf_vk_modules)
  string(REPLACE ":" ";" fields "${module}")
  list(GET fields 0 name)
  list(GET fields 1 stage)
  list(GET fields 2 source)
  list(LENGTH fields nfields)
  set(defines)
  if(nfields GREATER 3)
    list(GET fields 3 define_list)
    string(REPLACE "," ";" define_list "${define_list}")
    foreach(d IN LISTS define_list)
      list(APPEND defines -D${d})
    endforeach()
  endif()
  set(out ${lf_spv_dir}/${name}.spv)
  add_custom_command(OUTPUT ${out}
    COMMAND ${GLSLANG_VALIDATOR} -V --target-env vulkan1.0 --quiet -S ${stage} ${defines}
            -I${lf_shader_dir} -o ${out} ${lf_shader_dir}/${source}
    DEPENDS ${lf_shader_dir}/${source} ${lf_shader_includes}
    COMMENT "Compiling shader module ${name}"
    VERBATIM)
  list(APPEND lf_spv_files ${out})
  list(APPEND lf_spv_names ${name})
endforeach()

set(LF_VK_SHADER_SOURCE ${lf_spv_dir}/vk_shader_data.cpp)
string(REPLACE ";" "," lf_spv_name_text "${lf_spv_names}")
add_custom_command(OUTPUT ${LF_VK_SHADER_SOURCE}
  COMMAND ${CMAKE_COMMAND} -DOUT=${LF_VK_SHADER_SOURCE} -DDIR=${lf_spv_dir} -DNAMES=${lf_spv_name_text}
          -P ${lf_shader_dir}/embed.cmake
  DEPENDS ${lf_spv_files} ${lf_shader_dir}/embed.cmake
  COMMENT "Embedding the Vulkan shader modules"
  VERBATIM)
