// The sample arena's shaders: the walls and the floor over their lightmaps, a two-sided
// decal, the sky (a box and a cloud layer), a fog volume, the flare, a mirror (dim and
// nearly clear, so that what it shows dominates), a pulsing marker, and the pictures of
// the menu and the console. The build generates the images (sample/shader_images.txt).

textures/lf/c1_s0
{
	y3map_lightmapSampleSize 16
	{
		map $lightmap
		rgbGen identity
	}
	{
		map textures/lf/c1_s0.jpg
		blendfunc filter
		rgbGen identity
	}
}

textures/lf/floor
{
	surfaceparm metalsteps
	{
		map $lightmap
		rgbGen identity
	}
	{
		map textures/lf/floor.tga
		blendfunc GL_DST_COLOR GL_ZERO
		rgbGen identity
	}
}

textures/lf/decal
{
	cull none
	polygonOffset
	surfaceparm nomarks
	surfaceparm trans
	{
		map textures/lf/decal.tga
		blendfunc blend
		rgbGen vertex
	}
}

textures/lf/sky
{
	surfaceparm sky
	surfaceparm noimpact
	surfaceparm nolightmap
	y3map_sun 1 0.9 0.8 120 45 60
	skyparms env/lf/sky 256 -
	{
		map textures/lf/clouds.tga
		tcMod scroll 0.02 0.01
		tcMod scale 2 2
		blendfunc add
	}
}

textures/lf/fog
{
	surfaceparm trans
	surfaceparm nonsolid
	surfaceparm fog
	surfaceparm nolightmap
	fogparms ( 0.45 0.5 0.6 ) 384
}

flareShader
{
	cull none
	{
		map gfx/lf/flare.tga
		blendfunc add
		rgbGen vertex
	}
}

textures/lf/mirror
{
	portal
	surfaceparm nolightmap
	{
		map textures/lf/mirror.tga
		blendfunc GL_ONE GL_ONE_MINUS_SRC_ALPHA
		depthwrite
	}
}

textures/lf/marker
{
	deformVertexes wave 64 sin 0 3 0 0.5
	{
		animMap 4 textures/lf/marker0.tga textures/lf/marker1.tga textures/lf/marker2.tga
		rgbGen wave sin 0.75 0.25 0 1
	}
}

// The menu's background: its picture filtered by a glow, both tinted by one constant.
menu/lf/background
{
	nomipmaps
	{
		map ui/lf/menu_back.tga
		rgbGen const ( 1 0.5 0.25 )
	}
	{
		map ui/lf/menu_glow.tga
		blendfunc filter
		rgbGen const ( 1 0.5 0.25 )
	}
}

// A plain colour for the interface's rectangles: the built-in white image, tinted by the
// current colour and blended by its alpha.
white
{
	nopicmip
	{
		map *white
		blendfunc blend
		rgbGen vertex
	}
}

// The console's background, as the engine asks for it.
console
{
	nopicmip
	{
		map gfx/lf/console.tga
		rgbGen identityLighting
	}
}

console/lf/background
{
	nopicmip
	{
		map gfx/lf/console.tga
		blendfunc blend
		tcMod scroll 0.05 0
		rgbGen identityLighting
	}
}
