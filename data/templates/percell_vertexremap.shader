; textures/%NAME%.vertex
; The line above names the vertex-lit shader for the exporter's vertexremapshader keys (%NAME% is
; the terrain's folder/name). With r_vertexLight the game swaps every terrain shader for this one:
; the texture of palette index 0, lit by the vertex colours.
textures/%METASHADER_NAME%.vertex
{
	qer_editorimage %TEXTURE_0_MAP%
	q3map_tcGen ivector ( %MESH_DIVWIDTHX% 0 0 ) ( 0 %MESH_DIVWIDTHY% 0 )
	{
		map %TEXTURE_0_MAP%
		rgbGen vertex
	}
}