/* A queue-manager library whose entries do nothing but answer 0/0: the
 * benchmarks measure the cost of reaching an entry, not of its work. */
#include "binding/vxapi.h"

/* Both pointers are written without a null check, so a caller of these entries must pass real
   addresses for the two codes. */
static void ok(VXLONG* completion, VXLONG* reason) {
  *completion = VXCC_OK;
  *reason = VXRC_NONE;
}

/* The same handle, 1, is given to each connect and nothing is stored, so connects and disconnects
   need not pair and threads share no state here. */
void VXCONN(const VXCHAR* n, VXHCONN* h, VXLONG* c, VXLONG* r) { (void)n; *h = 1; ok(c, r); }
void VXCONNX(const VXCHAR* n, VXCNO* o, VXHCONN* h, VXLONG* c, VXLONG* r) { (void)n; (void)o; *h = 1; ok(c, r); }
/* The variable ends as -1 whatever it held, so a second disconnect on it also answers 0/0. */
void VXDISC(VXHCONN* h, VXLONG* c, VXLONG* r) { *h = -1; ok(c, r); }
void VXOPEN(VXHCONN h, VXOD* od, VXLONG o, VXHOBJ* ho, VXLONG* c, VXLONG* r) { (void)h; (void)od; (void)o; *ho = 1; ok(c, r); }
void VXCLOSE(VXHCONN h, VXHOBJ* ho, VXLONG o, VXLONG* c, VXLONG* r) { (void)h; (void)o; *ho = -1; ok(c, r); }
/* A data length of 0 is reported and the buffer is left alone, so no copying is counted in a GET
   measurement. */
void VXGET(VXHCONN h, VXHOBJ ho, VXMD* md, VXGMO* g, VXLONG l, void* b, VXLONG* d, VXLONG* c, VXLONG* r) {
  (void)h; (void)ho; (void)md; (void)g; (void)l; (void)b; *d = 0; ok(c, r);
}
void VXPUT(VXHCONN h, VXHOBJ ho, VXMD* md, VXPMO* p, VXLONG l, const void* b, VXLONG* c, VXLONG* r) {
  (void)h; (void)ho; (void)md; (void)p; (void)l; (void)b; ok(c, r);
}
void VXPUT1(VXHCONN h, VXOD* od, VXMD* md, VXPMO* p, VXLONG l, const void* b, VXLONG* c, VXLONG* r) {
  (void)h; (void)od; (void)md; (void)p; (void)l; (void)b; ok(c, r);
}
/* The attribute arrays keep what the caller had in them; only the two codes are written. */
void VXINQ(VXHCONN h, VXHOBJ ho, VXLONG sc, const VXLONG* s, VXLONG ic, VXLONG* ia, VXLONG cl, VXCHAR* ca, VXLONG* c, VXLONG* r) {
  (void)h; (void)ho; (void)sc; (void)s; (void)ic; (void)ia; (void)cl; (void)ca; ok(c, r);
}
void VXSET(VXHCONN h, VXHOBJ ho, VXLONG sc, const VXLONG* s, VXLONG ic, const VXLONG* ia, VXLONG cl, const VXCHAR* ca, VXLONG* c, VXLONG* r) {
  (void)h; (void)ho; (void)sc; (void)s; (void)ic; (void)ia; (void)cl; (void)ca; ok(c, r);
}
void VXBEGIN(VXHCONN h, VXBO* b, VXLONG* c, VXLONG* r) { (void)h; (void)b; ok(c, r); }
void VXCMIT(VXHCONN h, VXLONG* c, VXLONG* r) { (void)h; ok(c, r); }
void VXBACK(VXHCONN h, VXLONG* c, VXLONG* r) { (void)h; ok(c, r); }
