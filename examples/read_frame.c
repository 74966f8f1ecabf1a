/* Reads the plates of one grey picture, a binary PGM file, and prints their texts.
 * Usage: read_frame DATA_DIR PICTURE.pgm */
#include <qz_lpr.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv) {
  int width = 0, height = 0, maxValue = 0;
  FILE* file = argc == 3 ? fopen(argv[2], "rb") : NULL;
  if (!file || fscanf(file, "P5 %d %d %d", &width, &height, &maxValue) != 3 || maxValue != 255 ||
      width < 2 || height < 1 || fgetc(file) == EOF) {
    fprintf(stderr, "usage: read_frame DATA_DIR PICTURE.pgm (8-bit binary PGM)\n");
    return 2;
  }
  /* Pixel format 2: the luma plane, and a second plane of width / 2 bytes by height rows of
   * chroma, 128 (no colour) for a grey picture. */
  QZ_LPR_Frame frame = {0};
  frame.width = frame.stride = width;
  frame.height = height;
  frame.pixels = malloc((size_t)width * height);
  frame.plane2Width = width / 2;
  frame.plane2Height = height;
  frame.plane2 = malloc((size_t)frame.plane2Width * height);
  memset(frame.plane2, 128, (size_t)frame.plane2Width * height);
  frame.pixelFormat = 2;
  frame.time.year = 2024; /* 1 January 2024, 00:00:00.000 local time (month 0 is January) */
  frame.time.day = 1;
  size_t got = fread(frame.pixels, 1, (size_t)width * height, file);
  fclose(file);

  QZ_LPR_Engine* engine = NULL;
  QZ_LPR_VideoParams video = {width, height, 2};
  QZ_LPR_LPInfoExSet* plates = malloc(sizeof *plates); /* 228,740 bytes: not on the stack */
  int32_t status = got == (size_t)width * height ? QZ_LPR_OK : QZ_LPR_ERR_INVALID_ARG;
  if (status == QZ_LPR_OK) status = QZ_LPR_CreateEngine(&engine, argv[1]);
  if (status == QZ_LPR_OK) status = QZ_LPR_SetVideoParameters(engine, &video);
  /* Mode 0: a photo on its own. In mode 1, the default, plates show only once tracked. */
  if (status == QZ_LPR_OK) status = QZ_LPR_SetProcessingMode(engine, 0);
  if (status == QZ_LPR_OK) status = QZ_LPR_ProcessFrameEx(engine, &frame, plates, 0);
  for (int32_t i = 0; status == QZ_LPR_OK && i < plates->count; ++i) {
    printf("%s\n", plates->records[i].text);
  }
  if (status != QZ_LPR_OK) fprintf(stderr, "read_frame: status %d\n", (int)status);
  QZ_LPR_ReleaseEngine(&engine);
  free(plates);
  free(frame.plane2);
  free(frame.pixels);
  return status == QZ_LPR_OK ? 0 : 1;
}
