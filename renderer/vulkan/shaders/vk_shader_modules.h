// vk_shader_modules.h: the 32 SPIR-V modules of the Vulkan library, in the order
// vk_initialize creates them. The build compiles each from the GLSL sources beside this
// file (shaders.cmake says which source and defines make which module) and embeds it as
// a constant byte array NAME_spv of NAME_spv_size bytes, 4-byte aligned for the device.
#pragma once

#define VK_SHADER_MODULES(X)                                                                         \
	X(st_vert) X(st_fog_vert) X(st_enviro_vert) X(st_enviro_fog_vert) X(mt_vert) X(mt_fog_vert)      \
	X(mt2_vert) X(mt2_fog_vert) X(st_frag) X(st_fog_frag) X(st_df_frag) X(color_frag) X(color_vert)  \
	X(mt_frag) X(mt_fog_frag) X(mt2_frag) X(mt2_fog_frag) X(fog_vert) X(fog_frag) X(dot_vert)         \
	X(dot_frag) X(light_vert) X(light_fog_vert) X(light_frag) X(light_fog_frag) X(light1_frag)       \
	X(light1_fog_frag) X(bloom_frag) X(blur_frag) X(blend_frag) X(gamma_frag) X(gamma_vert)

#define VK_DECLARE_SPIRV(name)                  \
	extern const unsigned char name##_spv[];    \
	extern const unsigned int name##_spv_size;
VK_SHADER_MODULES(VK_DECLARE_SPIRV)
#undef VK_DECLARE_SPIRV

#define VK_COUNT_MODULE(name) +1
constexpr int VK_SHADER_MODULE_COUNT = 0 VK_SHADER_MODULES(VK_COUNT_MODULE);
#undef VK_COUNT_MODULE
static_assert(VK_SHADER_MODULE_COUNT == 32);
