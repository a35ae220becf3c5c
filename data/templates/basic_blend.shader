; Two-texture terrain shader for a triangle whose corners carry the palette indices %I% and %J%.
; The map compiler gives the corners of index %J% vertex alpha 255 and the others 0, so texture %J%
; fades in across the triangle over texture %I%, then the lightmap is applied over both.
; Texture coordinates are projected from above: one repeat per editor texture tile.
textures/%METASHADER_NAME%_%I%to%J%
{
	qer_editorimage %TEXTURE_I_MAP%
	q3map_tcGen ivector ( %TEXTURE_0_SGEN% ) ( %TEXTURE_0_TGEN% )
	q3map_nonplanar
	q3map_shadeAngle 120
	q3map_lightmapMergable
	{
		map %TEXTURE_I_MAP%
		rgbGen identity
	}
	{
		map %TEXTURE_J_MAP%
		blendFunc GL_SRC_ALPHA GL_ONE_MINUS_SRC_ALPHA
		rgbGen identity
		alphaGen vertex
	}
	{
		map $lightmap
		blendFunc GL_DST_COLOR GL_ZERO
		rgbGen identity
	}
}