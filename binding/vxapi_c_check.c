/* Compiled as C11: the public header and its default initialisers must serve
 * C callers and C libraries as they serve C++. */
#include "binding/vxapi.h"

#include <string.h>

static const VXMD cMd = VXMD_DEFAULT;
static const VXOD cOd = VXOD_DEFAULT;
static const VXGMO cGmo = VXGMO_DEFAULT;
static const VXPMO cPmo = VXPMO_DEFAULT;
static const VXCNO cCno = VXCNO_DEFAULT;
static const VXBO cBo = VXBO_DEFAULT;

/* Returns the defaults as C sees them, for the C++ test to compare. */
void vxapiCDefaults(VXMD* md, VXOD* od, VXGMO* gmo, VXPMO* pmo, VXCNO* cno,
                    VXBO* bo) {
  memcpy(md, &cMd, sizeof cMd);
  memcpy(od, &cOd, sizeof cOd);
  memcpy(gmo, &cGmo, sizeof cGmo);
  memcpy(pmo, &cPmo, sizeof cPmo);
  memcpy(cno, &cCno, sizeof cCno);
  memcpy(bo, &cBo, sizeof cBo);
}

/* The function-pointer types accept the declared entries unchanged. */
VXGET_FN vxapiCGetType(void) { return (VXGET_FN)0; }
