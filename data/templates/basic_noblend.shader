; Single-texture terrain shader: every corner of the triangle has palette index %I%.
; Texture coordinates are projected from above: one repeat per editor texture tile.
; Lightmapped; the lightmaps of all terrain shaders merge so the blend seams stay invisible.
textures/%METASHADER_NAME%_%I%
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
		map $lightmap
		blendFunc GL_DST_COLOR GL_ZERO
		rgbGen identity
	}
}