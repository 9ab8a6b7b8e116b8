/*
 * The queue-manager interface: the records passed to the queue-manager
 * library, their defaults, every constant the system uses, and the thirteen
 * entry points that the library exports. One header serves both sides: the
 * system calls the entries through the traced wrappers of binding/, and every
 * queue-manager library of this project implements them, so caller and callee
 * can never disagree on a layout. It compiles as C (C11 or later) and as C++.
 *
 * Layout rules of every record: fields in the order given, integers are signed
 * 32-bit in native (little-endian) order, character and byte fields have fixed
 * widths and no terminator. In this 64-bit build every address field is
 * 8 bytes wide and 8-aligned; the offsets after it move accordingly. Nothing
 * else pads a record. Each offset and length below is checked at compile time
 * at the end of this header.
 *
 *   VXMD    364 bytes (version 1: 324)      no address fields
 *           0 StructureId  4 Version  8 Report  12 MessageType  16 Expiry
 *           20 Feedback  24 Encoding  28 CharacterSet  32 Format[8]
 *           40 Priority  44 Persistence  48 MessageId[24]  72 CorrelationId[24]
 *           96 BackoutCount  100 ReplyToQueueName[48]
 *           148 ReplyToQueueManagerName[48]  196 UserId[12]
 *           208 AccountingToken[32]  240 ApplicationIdData[32]
 *           272 PutApplicationType  276 PutApplicationName[28]  304 PutDate[8]
 *           312 PutTime[8]  320 ApplicationOriginData[4]
 *           -- version 2 --  324 GroupId[24]  348 MessageSequenceNumber
 *           352 Offset  356 MessageFlags  360 OriginalLength
 *
 *   VXOD    344 bytes (version 1: 168, version 2: 208)
 *           0 StructureId  4 Version  8 ObjectType  12 Name[48]
 *           60 QueueManagerName[48]  108 DynamicQueueName[48]
 *           156 AlternateUserId[12]
 *           -- version 2 --  168 RecordCount  172 KnownDestinationCount
 *           176 UnknownDestinationCount  180 InvalidDestinationCount
 *           184 ObjectRecordOffset  188 ResponseRecordOffset
 *           192 ObjectRecordAddress (8)  200 ResponseRecordAddress (8)
 *           -- version 3 --  208 AlternateSecurityId[40]
 *           248 ResolvedQueueName[48]  296 ResolvedQueueManagerName[48]
 *
 *   VXGMO   100 bytes (version 1: 72, version 2: 80)   no address fields
 *           0 StructureId  4 Version  8 Options  12 WaitInterval
 *           16 SignalWord1  20 SignalWord2  24 ResolvedQueueName[48]
 *           -- version 2 --  72 MatchOptions  76 GroupState  77 SegmentState
 *           78 SegmentationState  79 ReservedByte
 *           -- version 3 --  80 MessageToken[16]  96 ReturnedDataLength
 *
 *   VXPMO   160 bytes (version 1: 128)
 *           0 StructureId  4 Version  8 Options  12 TimeoutInterval
 *           16 ContextHandle  20 KnownDestinationCount
 *           24 UnknownDestinationCount  28 InvalidDestinationCount
 *           32 ResolvedQueueName[48]  80 ResolvedQueueManagerName[48]
 *           -- version 2 --  128 RecordCount  132 RecordFields
 *           136 PutMessageRecordOffset  140 ResponseRecordOffset
 *           144 PutMessageRecordAddress (8)  152 ResponseRecordAddress (8)
 *
 *   VXCNO   232 bytes allocated and dumped; meaningful length by version:
 *           1: 12, 2: 24, 3: 152, 4: 168, 5: 232
 *           0 StructureId  4 Version  8 Options
 *           -- version 2 --  12 ChannelDefinitionOffset
 *           16 ChannelDefinitionAddress (8)
 *           -- version 3 --  24 ConnectionTag[128]
 *           -- versions 4 and 5 --  152 five sub-record slots of 16 bytes
 *           each (offset, reserved, address (8)); slot 1 belongs to version 4,
 *           slots 2 to 5 to version 5. Nothing in the system fills them.
 *
 *   VXBO    12 bytes: 0 StructureId  4 Version  8 Options
 *   VXOR    96 bytes: 0 QueueName[48]  48 QueueManagerName[48]
 *   VXRR     8 bytes: 0 CompletionCode  4 ReasonCode
 *   VXPMR  108 bytes when every field is selected; the fields chosen by
 *           VXPMO.RecordFields follow each other without gaps in this order:
 *           MessageId[24], CorrelationId[24], GroupId[24], Feedback,
 *           AccountingToken[32]. VXPMR is that full form; use
 *           vxPutMessageRecordLength for the length of a selection.
 */
#ifndef VX_BINDING_VXAPI_H
#define VX_BINDING_VXAPI_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

/* ------------------------------------------------------------------ */
/* Basic types                                                         */
/* ------------------------------------------------------------------ */
typedef int32_t VXLONG;
typedef int32_t VXHCONN;
/* Connection and object handles are the same 32-bit type as VXLONG, so the compiler does not
   notice when two of them are swapped in a call. */
typedef int32_t VXHOBJ;
/* A character field may be filled to its last byte, so its length comes from the field width;
   strlen could run on into the next field. */
typedef char VXCHAR;
/* Used for identifiers and tokens, in which a zero byte is ordinary data. Compare them with memcmp
   over the full width. */
typedef unsigned char VXBYTE;

/* ------------------------------------------------------------------ */
/* Completion codes                                                    */
/* ------------------------------------------------------------------ */
#define VXCC_UNKNOWN (-1)
/* The three codes that an entry reports rise with severity, 0, 1 and 2; VXCC_UNKNOWN at -1 lies
   outside that scale. */
#define VXCC_OK 0
#define VXCC_WARNING 1
#define VXCC_FAILED 2

/* ------------------------------------------------------------------ */
/* Reason codes: the queue interface (2001 and up) and the object      */
/* library (6000 to 6128). 2120 has two names.                         */
/* ------------------------------------------------------------------ */
#define VXRC_NONE                            0
/* The numbers are part of the interface and have gaps, 2015 and 2028 for example, so they cannot
   serve as indexes into a dense table and must not be renumbered. */
#define VXRC_ALIAS_BASE_Q_TYPE_ERROR         2001
#define VXRC_ALREADY_CONNECTED               2002
#define VXRC_BACKED_OUT                      2003
#define VXRC_BUFFER_ERROR                    2004
#define VXRC_BUFFER_LENGTH_ERROR             2005
#define VXRC_CHAR_ATTR_LENGTH_ERROR          2006
#define VXRC_CHAR_ATTRS_ERROR                2007
#define VXRC_CHAR_ATTRS_TOO_SHORT            2008
#define VXRC_CONNECTION_BROKEN               2009
#define VXRC_DATA_LENGTH_ERROR               2010
#define VXRC_DYNAMIC_Q_NAME_ERROR            2011
#define VXRC_ENVIRONMENT_ERROR               2012
#define VXRC_EXPIRY_ERROR                    2013
#define VXRC_FEEDBACK_ERROR                  2014
#define VXRC_GET_INHIBITED                   2016
#define VXRC_HANDLE_NOT_AVAILABLE            2017
#define VXRC_HCONN_ERROR                     2018
#define VXRC_HOBJ_ERROR                      2019
#define VXRC_INHIBIT_VALUE_ERROR             2020
#define VXRC_INT_ATTR_COUNT_ERROR            2021
#define VXRC_INT_ATTR_COUNT_TOO_SMALL        2022
#define VXRC_INT_ATTRS_ARRAY_ERROR           2023
#define VXRC_SYNCPOINT_LIMIT_REACHED         2024
#define VXRC_MAX_CONNS_LIMIT_REACHED         2025
#define VXRC_MD_ERROR                        2026
#define VXRC_MISSING_REPLY_TO_Q              2027
#define VXRC_MSG_TYPE_ERROR                  2029
#define VXRC_MSG_TOO_BIG_FOR_Q               2030
#define VXRC_MSG_TOO_BIG_FOR_Q_MGR           2031
#define VXRC_NO_MSG_AVAILABLE                2033
#define VXRC_NO_MSG_UNDER_CURSOR             2034
#define VXRC_NOT_AUTHORIZED                  2035
#define VXRC_NOT_OPEN_FOR_BROWSE             2036
#define VXRC_NOT_OPEN_FOR_INPUT              2037
#define VXRC_NOT_OPEN_FOR_INQUIRE            2038
#define VXRC_NOT_OPEN_FOR_OUTPUT             2039
#define VXRC_NOT_OPEN_FOR_SET                2040
#define VXRC_OBJECT_CHANGED                  2041
#define VXRC_OBJECT_IN_USE                   2042
#define VXRC_OBJECT_TYPE_ERROR               2043
#define VXRC_OD_ERROR                        2044
#define VXRC_OPTION_NOT_VALID_FOR_TYPE       2045
#define VXRC_OPTIONS_ERROR                   2046
#define VXRC_PERSISTENCE_ERROR               2047
#define VXRC_PERSISTENT_NOT_ALLOWED          2048
#define VXRC_PRIORITY_EXCEEDS_MAXIMUM        2049
#define VXRC_PRIORITY_ERROR                  2050
#define VXRC_PUT_INHIBITED                   2051
#define VXRC_Q_DELETED                       2052
#define VXRC_Q_FULL                          2053
#define VXRC_Q_NOT_EMPTY                     2055
#define VXRC_Q_SPACE_NOT_AVAILABLE           2056
#define VXRC_Q_TYPE_ERROR                    2057
#define VXRC_Q_MGR_NAME_ERROR                2058
#define VXRC_Q_MGR_NOT_AVAILABLE             2059
#define VXRC_REPORT_OPTIONS_ERROR            2061
#define VXRC_SECOND_MARK_NOT_ALLOWED         2062
#define VXRC_SECURITY_ERROR                  2063
#define VXRC_SELECTOR_COUNT_ERROR            2065
#define VXRC_SELECTOR_LIMIT_EXCEEDED         2066
#define VXRC_SELECTOR_ERROR                  2067
#define VXRC_SELECTOR_NOT_FOR_TYPE           2068
#define VXRC_SIGNAL_OUTSTANDING              2069
#define VXRC_SIGNAL_REQUEST_ACCEPTED         2070
#define VXRC_STORAGE_NOT_AVAILABLE           2071
#define VXRC_SYNCPOINT_NOT_AVAILABLE         2072
#define VXRC_TRIGGER_CONTROL_ERROR           2075
#define VXRC_TRIGGER_DEPTH_ERROR             2076
#define VXRC_TRIGGER_MSG_PRIORITY_ERR        2077
#define VXRC_TRIGGER_TYPE_ERROR              2078
#define VXRC_TRUNCATED_MSG_ACCEPTED          2079
#define VXRC_TRUNCATED_MSG_FAILED            2080
#define VXRC_UNKNOWN_ALIAS_BASE_Q            2082
#define VXRC_UNKNOWN_OBJECT_NAME             2085
#define VXRC_UNKNOWN_OBJECT_Q_MGR            2086
#define VXRC_UNKNOWN_REMOTE_Q_MGR            2087
#define VXRC_WAIT_INTERVAL_ERROR             2090
#define VXRC_XMIT_Q_TYPE_ERROR               2091
#define VXRC_XMIT_Q_USAGE_ERROR              2092
#define VXRC_NOT_OPEN_FOR_PASS_ALL           2093
#define VXRC_NOT_OPEN_FOR_PASS_IDENT         2094
#define VXRC_NOT_OPEN_FOR_SET_ALL            2095
#define VXRC_NOT_OPEN_FOR_SET_IDENT          2096
#define VXRC_CONTEXT_HANDLE_ERROR            2097
#define VXRC_CONTEXT_NOT_AVAILABLE           2098
#define VXRC_SIGNAL1_ERROR                   2099
#define VXRC_OBJECT_ALREADY_EXISTS           2100
#define VXRC_OBJECT_DAMAGED                  2101
#define VXRC_RESOURCE_PROBLEM                2102
#define VXRC_ANOTHER_Q_MGR_CONNECTED         2103
#define VXRC_UNKNOWN_REPORT_OPTION           2104
#define VXRC_STORAGE_CLASS_ERROR             2105
#define VXRC_COD_NOT_VALID_FOR_GRPLINK_Q     2106
#define VXRC_XWAIT_CANCELED                  2107
#define VXRC_XWAIT_ERROR                     2108
#define VXRC_SUPPRESSED_BY_EXIT              2109
#define VXRC_FORMAT_ERROR                    2110
#define VXRC_SOURCE_CCSID_ERROR              2111
#define VXRC_SOURCE_INTEGER_ENC_ERROR        2112
#define VXRC_SOURCE_DECIMAL_ENC_ERROR        2113
#define VXRC_SOURCE_FLOAT_ENC_ERROR          2114
#define VXRC_TARGET_CCSID_ERROR              2115
#define VXRC_TARGET_INTEGER_ENC_ERROR        2116
#define VXRC_TARGET_DECIMAL_ENC_ERROR        2117
#define VXRC_TARGET_FLOAT_ENC_ERROR          2118
#define VXRC_NOT_CONVERTED                   2119
#define VXRC_CONVERTED_MSG_TOO_BIG           2120
/* Because both names stand for 2120, a switch that lists the two as separate cases does not
   compile, and a lookup from number to name has to settle on one of them. */
#define VXRC_TRUNCATED                       2120
#define VXRC_NO_EXTERNAL_PARTICIPANTS        2121
#define VXRC_PARTICIPANT_NOT_AVAILABLE       2122
#define VXRC_OUTCOME_MIXED                   2123
#define VXRC_OUTCOME_PENDING                 2124
#define VXRC_BRIDGE_STARTED                  2125
#define VXRC_BRIDGE_STOPPED                  2126
#define VXRC_ADAPTER_STORAGE_SHORTAGE        2127
#define VXRC_UOW_IN_PROGRESS                 2128
#define VXRC_ADAPTER_CONN_LOAD_ERROR         2129
#define VXRC_ADAPTER_SERV_LOAD_ERROR         2130
#define VXRC_ADAPTER_DEFS_ERROR              2131
#define VXRC_ADAPTER_DEFS_LOAD_ERROR         2132
#define VXRC_ADAPTER_CONV_LOAD_ERROR         2133
#define VXRC_BO_ERROR                        2134
#define VXRC_DH_ERROR                        2135
#define VXRC_MULTIPLE_REASONS                2136
#define VXRC_OPEN_FAILED                     2137
#define VXRC_ADAPTER_DISC_LOAD_ERROR         2138
#define VXRC_CNO_ERROR                       2139
#define VXRC_TXMON_WAIT_FAILED               2140
#define VXRC_DLH_ERROR                       2141
#define VXRC_HEADER_ERROR                    2142
#define VXRC_SOURCE_LENGTH_ERROR             2143
#define VXRC_TARGET_LENGTH_ERROR             2144
#define VXRC_SOURCE_BUFFER_ERROR             2145
#define VXRC_TARGET_BUFFER_ERROR             2146
#define VXRC_BRIH_ERROR                      2148
#define VXRC_PCF_ERROR                       2149
#define VXRC_DBCS_ERROR                      2150
#define VXRC_OBJECT_NAME_ERROR               2152
#define VXRC_OBJECT_Q_MGR_NAME_ERROR         2153
#define VXRC_RECS_PRESENT_ERROR              2154
#define VXRC_OBJECT_RECORDS_ERROR            2155
#define VXRC_RESPONSE_RECORDS_ERROR          2156
#define VXRC_ASID_MISMATCH                   2157
#define VXRC_PMO_RECORD_FLAGS_ERROR          2158
#define VXRC_PUT_MSG_RECORDS_ERROR           2159
#define VXRC_CONN_ID_IN_USE                  2160
#define VXRC_Q_MGR_QUIESCING                 2161
#define VXRC_Q_MGR_STOPPING                  2162
#define VXRC_DUPLICATE_RECOV_COORD           2163
#define VXRC_PMO_ERROR                       2173
#define VXRC_API_EXIT_NOT_FOUND              2182
#define VXRC_API_EXIT_LOAD_ERROR             2183
#define VXRC_REMOTE_Q_NAME_ERROR             2184
#define VXRC_INCONSISTENT_PERSISTENCE        2185
#define VXRC_GMO_ERROR                       2186
#define VXRC_TXMON_BRIDGE_RESTRICTION        2187
#define VXRC_STOPPED_BY_CLUSTER_EXIT         2188
#define VXRC_CLUSTER_RESOLUTION_ERROR        2189
#define VXRC_CONVERTED_STRING_TOO_BIG        2190
#define VXRC_TMC_ERROR                       2191
#define VXRC_PAGESET_FULL                    2192
#define VXRC_PAGESET_ERROR                   2193
#define VXRC_NAME_NOT_VALID_FOR_TYPE         2194
#define VXRC_UNEXPECTED_ERROR                2195
#define VXRC_UNKNOWN_XMIT_Q                  2196
#define VXRC_UNKNOWN_DEF_XMIT_Q              2197
#define VXRC_DEF_XMIT_Q_TYPE_ERROR           2198
#define VXRC_DEF_XMIT_Q_USAGE_ERROR          2199
#define VXRC_NAME_IN_USE                     2201
#define VXRC_CONNECTION_QUIESCING            2202
#define VXRC_CONNECTION_STOPPING             2203
#define VXRC_ADAPTER_NOT_AVAILABLE           2204
#define VXRC_MSG_ID_ERROR                    2206
#define VXRC_CORREL_ID_ERROR                 2207
#define VXRC_FILE_SYSTEM_ERROR               2208
#define VXRC_NO_MSG_LOCKED                   2209
#define VXRC_FILE_NOT_AUDITED                2216
#define VXRC_CONNECTION_NOT_AUTHORIZED       2217
#define VXRC_MSG_TOO_BIG_FOR_CHANNEL         2218
#define VXRC_CALL_IN_PROGRESS                2219
#define VXRC_RMH_ERROR                       2220
#define VXRC_Q_MGR_ACTIVE                    2222
#define VXRC_Q_MGR_NOT_ACTIVE                2223
#define VXRC_Q_DEPTH_HIGH                    2224
#define VXRC_Q_DEPTH_LOW                     2225
#define VXRC_Q_SERVICE_INTERVAL_HIGH         2226
#define VXRC_Q_SERVICE_INTERVAL_OK           2227
#define VXRC_UNIT_OF_WORK_NOT_STARTED        2232
#define VXRC_CHANNEL_AUTO_DEF_OK             2233
#define VXRC_CHANNEL_AUTO_DEF_ERROR          2234
#define VXRC_CFH_ERROR                       2235
#define VXRC_CFIL_ERROR                      2236
#define VXRC_CFIN_ERROR                      2237
#define VXRC_CFSL_ERROR                      2238
#define VXRC_CFST_ERROR                      2239
#define VXRC_INCOMPLETE_GROUP                2241
#define VXRC_INCOMPLETE_MSG                  2242
#define VXRC_INCONSISTENT_CCSIDS             2243
#define VXRC_INCONSISTENT_ENCODINGS          2244
#define VXRC_INCONSISTENT_UOW                2245
#define VXRC_INVALID_MSG_UNDER_CURSOR        2246
#define VXRC_MATCH_OPTIONS_ERROR             2247
#define VXRC_MDE_ERROR                       2248
#define VXRC_MSG_FLAGS_ERROR                 2249
#define VXRC_MSG_SEQ_NUMBER_ERROR            2250
#define VXRC_OFFSET_ERROR                    2251
#define VXRC_ORIGINAL_LENGTH_ERROR           2252
#define VXRC_SEGMENT_LENGTH_ZERO             2253
#define VXRC_UOW_NOT_AVAILABLE               2255
#define VXRC_WRONG_GMO_VERSION               2256
#define VXRC_WRONG_MD_VERSION                2257
#define VXRC_GROUP_ID_ERROR                  2258
#define VXRC_INCONSISTENT_BROWSE             2259
#define VXRC_XQH_ERROR                       2260
#define VXRC_SRC_ENV_ERROR                   2261
#define VXRC_SRC_NAME_ERROR                  2262
#define VXRC_DEST_ENV_ERROR                  2263
#define VXRC_DEST_NAME_ERROR                 2264
#define VXRC_TM_ERROR                        2265
#define VXRC_CLUSTER_EXIT_ERROR              2266
#define VXRC_CLUSTER_EXIT_LOAD_ERROR         2267
#define VXRC_NO_DESTINATIONS_AVAILABLE       2270
#define VXRC_CD_ERROR                        2277
#define VXRC_CLIENT_CONN_ERROR               2278
#define VXRC_CHANNEL_STOPPED_BY_USER         2279
#define VXRC_HCONFIG_ERROR                   2280
#define VXRC_FUNCTION_ERROR                  2281
#define VXRC_CHANNEL_STARTED                 2282
#define VXRC_CHANNEL_STOPPED                 2283
#define VXRC_CHANNEL_CONV_ERROR              2284
#define VXRC_SERVICE_NOT_AVAILABLE           2285
#define VXRC_INITIALIZATION_FAILED           2286
#define VXRC_TERMINATION_FAILED              2287
#define VXRC_UNKNOWN_Q_NAME                  2288
#define VXRC_SERVICE_ERROR                   2289
#define VXRC_Q_ALREADY_EXISTS                2290
#define VXRC_USER_ID_NOT_AVAILABLE           2291
#define VXRC_UNKNOWN_ENTITY                  2292
#define VXRC_UNKNOWN_AUTH_ENTITY             2293
#define VXRC_UNKNOWN_REF_OBJECT              2294
#define VXRC_CHANNEL_ACTIVATED               2295
#define VXRC_CHANNEL_NOT_ACTIVATED           2296
#define VXRC_FUNCTION_NOT_SUPPORTED          2298
#define VXRC_SELECTOR_TYPE_ERROR             2299
#define VXRC_COMMAND_TYPE_ERROR              2300
#define VXRC_MULTIPLE_INSTANCE_ERROR         2301
#define VXRC_SYSTEM_ITEM_NOT_ALTERABLE       2302
#define VXRC_BAG_CONVERSION_ERROR            2303
#define VXRC_SELECTOR_OUT_OF_RANGE           2304
#define VXRC_SELECTOR_NOT_UNIQUE             2305
#define VXRC_INDEX_NOT_PRESENT               2306
#define VXRC_STRING_ERROR                    2307
#define VXRC_ENCODING_NOT_SUPPORTED          2308
#define VXRC_SELECTOR_NOT_PRESENT            2309
#define VXRC_OUT_SELECTOR_ERROR              2310
#define VXRC_STRING_TRUNCATED                2311
#define VXRC_SELECTOR_WRONG_TYPE             2312
#define VXRC_INCONSISTENT_ITEM_TYPE          2313
#define VXRC_INDEX_ERROR                     2314
#define VXRC_SYSTEM_BAG_NOT_ALTERABLE        2315
#define VXRC_ITEM_COUNT_ERROR                2316
#define VXRC_FORMAT_NOT_SUPPORTED            2317
#define VXRC_SELECTOR_NOT_SUPPORTED          2318
#define VXRC_ITEM_VALUE_ERROR                2319
#define VXRC_HBAG_ERROR                      2320
#define VXRC_PARAMETER_MISSING               2321
#define VXRC_CMD_SERVER_NOT_AVAILABLE        2322
#define VXRC_STRING_LENGTH_ERROR             2323
#define VXRC_INQUIRY_COMMAND_ERROR           2324
#define VXRC_NESTED_BAG_NOT_SUPPORTED        2325
#define VXRC_BAG_WRONG_TYPE                  2326
#define VXRC_ITEM_TYPE_ERROR                 2327
#define VXRC_SYSTEM_BAG_NOT_DELETABLE        2328
#define VXRC_SYSTEM_ITEM_NOT_DELETABLE       2329
#define VXRC_CODED_CHAR_SET_ID_ERROR         2330
#define VXRC_MSG_TOKEN_ERROR                 2331
#define VXRC_MISSING_WIH                     2332
#define VXRC_WIH_ERROR                       2333
/* The traced wrappers set this themselves when they cannot reach an entry, so a caller may see it
   although no queue-manager code ran. The numbers jump here from 2333 to 6000, and again from 6005
   to 6100. */
#define VXRC_LIBRARY_LOAD_ERROR              6000
#define VXRC_CLASS_LIBRARY_ERROR             6001
#define VXRC_STRING_LENGTH_TOO_BIG           6002
#define VXRC_WRITE_VALUE_ERROR               6003
#define VXRC_PACKED_DECIMAL_ERROR            6004
#define VXRC_FLOAT_CONVERSION_ERROR          6005
#define VXRC_REOPEN_EXCL_INPUT_ERROR         6100
#define VXRC_REOPEN_INQUIRE_ERROR            6101
#define VXRC_REOPEN_SAVED_CONTEXT_ERR        6102
#define VXRC_REOPEN_TEMPORARY_Q_ERROR        6103
#define VXRC_ATTRIBUTE_LOCKED                6104
#define VXRC_CURSOR_NOT_VALID                6105
#define VXRC_ENCODING_ERROR                  6106
#define VXRC_STRUC_ID_ERROR                  6107
#define VXRC_NULL_POINTER                    6108
#define VXRC_NO_CONNECTION_REFERENCE         6109
#define VXRC_NO_BUFFER                       6110
#define VXRC_BINARY_DATA_LENGTH_ERROR        6111
#define VXRC_BUFFER_NOT_AUTOMATIC            6112
#define VXRC_INSUFFICIENT_BUFFER             6113
#define VXRC_INSUFFICIENT_DATA               6114
#define VXRC_DATA_TRUNCATED                  6115
#define VXRC_ZERO_LENGTH                     6116
#define VXRC_NEGATIVE_LENGTH                 6117
#define VXRC_NEGATIVE_OFFSET                 6118
#define VXRC_INCONSISTENT_FORMAT             6119
#define VXRC_INCONSISTENT_OBJECT_STATE       6120
#define VXRC_CONTEXT_OBJECT_NOT_VALID        6121
#define VXRC_CONTEXT_OPEN_ERROR              6122
#define VXRC_STRUC_LENGTH_ERROR              6123
#define VXRC_NOT_CONNECTED                   6124
#define VXRC_NOT_OPEN                        6125
#define VXRC_DISTRIBUTION_LIST_EMPTY         6126
#define VXRC_INCONSISTENT_OPEN_OPTIONS       6127
#define VXRC_WRONG_VERSION                   6128

/* ------------------------------------------------------------------ */
/* Field lengths                                                       */
/* ------------------------------------------------------------------ */
#define VX_ACCOUNTING_TOKEN_LENGTH 32
/* The records below write their widths as plain numbers instead of using these names. Changing a
   width means changing the name here, the field and its layout check together. */
#define VX_APPL_IDENTITY_DATA_LENGTH 32
#define VX_APPL_NAME_LENGTH 28
#define VX_APPL_ORIGIN_DATA_LENGTH 4
#define VX_CHANNEL_AUTO_DEF_EXIT_LENGTH 128
#define VX_CONN_TAG_LENGTH 128
/* vxPutMessageRecordLength adds this for the correlation identifier, so it must equal the width of
   VXPMR.CorrelationId. */
#define VX_CORREL_ID_LENGTH 24
/* The creation date takes 12 characters while the put date in VXMD takes 8, so the two lengths are
   not interchangeable. */
#define VX_CREATION_DATE_LENGTH 12
#define VX_CREATION_TIME_LENGTH 8
#define VX_FORMAT_LENGTH 8
#define VX_GROUP_ID_LENGTH 24
/* Not the width of a field in the records of this header. */
#define VX_MSG_HEADER_LENGTH 4000
#define VX_MSG_ID_LENGTH 24
#define VX_MSG_TOKEN_LENGTH 16
#define VX_PROCESS_NAME_LENGTH 48
#define VX_PUT_APPL_NAME_LENGTH 28
#define VX_PUT_DATE_LENGTH 8
#define VX_PUT_TIME_LENGTH 8
/* Character attributes are exchanged at such fixed lengths; asking for one description needs 64
   characters of room in CharAttrs. */
#define VX_Q_DESC_LENGTH 64
#define VX_Q_MGR_DESC_LENGTH 64
#define VX_Q_MGR_NAME_LENGTH 48
#define VX_Q_NAME_LENGTH 48
#define VX_SECURITY_ID_LENGTH 40
#define VX_TRIGGER_DATA_LENGTH 64
#define VX_USER_ID_LENGTH 12

/* ------------------------------------------------------------------ */
/* Open options                                                        */
/* ------------------------------------------------------------------ */
#define VXOO_BIND_AS_Q_DEF 0
/* The nonzero open options are single bits joined by OR: VXOO_OUTPUT with VXOO_FAIL_IF_QUIESCING
   gives 16 + 8192 = 8208. VXOO_BIND_AS_Q_DEF is 0, so an AND cannot find it; it is the absence of
   the two other bind bits. */
#define VXOO_INPUT_AS_Q_DEF 1
#define VXOO_INPUT_SHARED 2
#define VXOO_INPUT_EXCLUSIVE 4
#define VXOO_BROWSE 8
#define VXOO_OUTPUT 16
#define VXOO_INQUIRE 32
#define VXOO_SET 64
#define VXOO_SAVE_ALL_CONTEXT 128
#define VXOO_PASS_IDENTITY_CONTEXT 256
#define VXOO_PASS_ALL_CONTEXT 512
#define VXOO_SET_IDENTITY_CONTEXT 1024
#define VXOO_SET_ALL_CONTEXT 2048
#define VXOO_ALTERNATE_USER_AUTHORITY 4096
/* This option has the value 8192 in the open, get and put families alike, but that agreement does
   not hold for other bits. */
#define VXOO_FAIL_IF_QUIESCING 8192
#define VXOO_BIND_ON_OPEN 16384
#define VXOO_BIND_NOT_FIXED 32768
#define VXOO_RESOLVE_NAMES 65536
/* Bit 17 (131072) is left out between this option and the one before. In the get options 262144 is
   VXGMO_ALL_SEGMENTS_AVAILABLE, so an option word only makes sense together with the call it was
   built for. */
#define VXOO_RESOLVE_LOCAL_Q 262144

/* Close options */
#define VXCO_NONE 0
/* Plain close is VXCO_NONE, 0; each of the two delete forms has a bit of its own. */
#define VXCO_DELETE 1
#define VXCO_DELETE_PURGE 2

/* ------------------------------------------------------------------ */
/* Get-message options and VXGMO versions                              */
/* ------------------------------------------------------------------ */
#define VXGMO_NONE 0
/* Zero, like VXGMO_NONE, so not waiting is recognised by a clear VXGMO_WAIT bit and not by testing
   this name. */
#define VXGMO_NO_WAIT 0
#define VXGMO_WAIT 1
#define VXGMO_SYNCPOINT 2
/* A bit of its own and not the mere absence of VXGMO_SYNCPOINT, so an option word can also say
   nothing about syncpoint. Code that tests one of the bits must not take the other for granted. */
#define VXGMO_NO_SYNCPOINT 4
#define VXGMO_SET_SIGNAL 8
#define VXGMO_BROWSE_FIRST 16
#define VXGMO_BROWSE_NEXT 32
#define VXGMO_ACCEPT_TRUNCATED_MSG 64
#define VXGMO_MARK_SKIP_BACKOUT 128
#define VXGMO_MSG_UNDER_CURSOR 256
#define VXGMO_LOCK 512
#define VXGMO_UNLOCK 1024
#define VXGMO_BROWSE_MSG_UNDER_CURSOR 2048
#define VXGMO_SYNCPOINT_IF_PERSISTENT 4096
#define VXGMO_FAIL_IF_QUIESCING 8192
/* The same number, 16384, means VXPMO_NO_CONTEXT in a put. */
#define VXGMO_CONVERT 16384
#define VXGMO_LOGICAL_ORDER 32768
#define VXGMO_COMPLETE_MSG 65536
#define VXGMO_ALL_MSGS_AVAILABLE 131072
#define VXGMO_ALL_SEGMENTS_AVAILABLE 262144
#define VXGMO_VERSION_1 1
#define VXGMO_VERSION_2 2
#define VXGMO_VERSION_3 3
/* VXGMO_DEFAULT starts at this version, so a fresh record has its full 100 bytes in use. */
#define VXGMO_CURRENT_VERSION 3
/* The lengths by version feed the table in vxRecordLength, and the checks at the end tie them to
   the field offsets. A new version needs its length in all three places. */
#define VXGMO_LENGTH_1 72
#define VXGMO_LENGTH_2 80
#define VXGMO_LENGTH_3 100
#define VXGMO_CURRENT_LENGTH 100
/* The literal takes five bytes with its terminator but the field holds four; copy or compare
   exactly four. */
#define VXGMO_STRUC_ID "GMO "

/* Group, segment and segmentation states written into VXGMO (version 2) */
#define VXGS_NOT_IN_GROUP ' '
/* A blank stands for the plain case in these three state fields, and it is what VXGMO_DEFAULT puts
   there; a zero byte is none of the listed states. */
#define VXGS_MSG_IN_GROUP 'G'
#define VXGS_LAST_MSG_IN_GROUP 'L'
#define VXSS_NOT_A_SEGMENT ' '
#define VXSS_SEGMENT 'S'
/* The letter L also marks the last message of a group, so a state character has to be read
   together with the field it came from. */
#define VXSS_LAST_SEGMENT 'L'
#define VXSEG_INHIBITED ' '
#define VXSEG_ALLOWED 'A'

/* Match options */
#define VXMO_NONE 0
/* Bits that choose which identifiers must match. VXGMO_DEFAULT sets message and correlation
   identifier, 1 | 2 = 3. */
#define VXMO_MATCH_MSG_ID 1
#define VXMO_MATCH_CORREL_ID 2
#define VXMO_MATCH_GROUP_ID 4
#define VXMO_MATCH_MSG_SEQ_NUMBER 8
#define VXMO_MATCH_OFFSET 16
/* The token it compares lies at byte 80 of VXGMO, beyond the 80 bytes of version 2, so this option
   needs a version 3 record. */
#define VXMO_MATCH_MSG_TOKEN 32

/* Wait interval and returned length */
#define VXWI_UNLIMITED (-1)
/* Negative, because 0 is a possible length for an empty message. */
#define VXRL_UNDEFINED (-1)

/* ------------------------------------------------------------------ */
/* Put-message options, VXPMO versions, put-message record fields      */
/* ------------------------------------------------------------------ */
#define VXPMO_NONE 0
#define VXPMO_SYNCPOINT 2
/* As with the get options, syncpoint and no syncpoint are two separate bits, 2 and 4. */
#define VXPMO_NO_SYNCPOINT 4
#define VXPMO_DEFAULT_CONTEXT 32
#define VXPMO_NEW_MSG_ID 64
#define VXPMO_NEW_CORREL_ID 128
#define VXPMO_PASS_IDENTITY_CONTEXT 256
#define VXPMO_PASS_ALL_CONTEXT 512
#define VXPMO_SET_IDENTITY_CONTEXT 1024
#define VXPMO_SET_ALL_CONTEXT 2048
#define VXPMO_ALTERNATE_USER_AUTHORITY 4096
#define VXPMO_FAIL_IF_QUIESCING 8192
/* Having no context at all is a different request from VXPMO_DEFAULT_CONTEXT, and each has its own
   bit. */
#define VXPMO_NO_CONTEXT 16384
#define VXPMO_LOGICAL_ORDER 32768
#define VXPMO_RESOLVE_LOCAL_Q 262144
#define VXPMO_VERSION_1 1
#define VXPMO_VERSION_2 2
/* Current, but not the version a default record starts with: VXPMO_DEFAULT is version 1. Raise
   Version to 2 before using the record count and addresses, or the record counts as 128 bytes long
   and those fields lie outside it. */
#define VXPMO_CURRENT_VERSION 2
#define VXPMO_LENGTH_1 128
/* 152 in a 32-bit layout; the address fields make it 160 here. */
#define VXPMO_LENGTH_2 160
/* Equals sizeof(VXPMO), not the meaningful length of each record; for that, ask vxRecordLength. */
#define VXPMO_CURRENT_LENGTH 160
#define VXPMO_STRUC_ID "PMO "

#define VXPMRF_NONE 0
/* Each bit adds one field to the records behind VXPMO.PutMessageRecordAddress. The order of the
   fields in memory is fixed and does not depend on how the bits were combined. */
#define VXPMRF_MSG_ID 1
#define VXPMRF_CORREL_ID 2
#define VXPMRF_GROUP_ID 4
#define VXPMRF_FEEDBACK 8
#define VXPMRF_ACCOUNTING_TOKEN 16

/* ------------------------------------------------------------------ */
/* VXMD versions and values of its fields                              */
/* ------------------------------------------------------------------ */
#define VXMD_VERSION_1 1
#define VXMD_VERSION_2 2
/* VXMD_DEFAULT starts here, so a default descriptor includes the group and segment fields after
   byte 324. */
#define VXMD_CURRENT_VERSION 2
#define VXMD_LENGTH_1 324
#define VXMD_LENGTH_2 364
#define VXMD_CURRENT_LENGTH 364
/* Two letters and two blanks. vxRecordLength compares all four bytes, so an identifier padded with
   NULs is not recognised. */
#define VXMD_STRUC_ID "MD  "

/* Message types */
#define VXMT_SYSTEM_FIRST 1
/* Equal to VXMT_SYSTEM_FIRST because the system range begins with it. The types 1, 2, 4 and 8 look
   like bits, but a message has one type, so compare for equality. */
#define VXMT_REQUEST 1
#define VXMT_REPLY 2
#define VXMT_REPORT 4
#define VXMT_DATAGRAM 8
#define VXMT_SYSTEM_LAST 65535
/* The ranges meet without a gap: 65535 is the last system value and 65536 the first for
   applications. */
#define VXMT_APPL_FIRST 65536
#define VXMT_APPL_LAST 999999999

/* Persistence */
#define VXPER_NOT_PERSISTENT 0
#define VXPER_PERSISTENT 1
/* The value in a default descriptor. Test for VXPER_PERSISTENT by equality, since a test for
   nonzero would also accept this one, where the queue decides. */
#define VXPER_PERSISTENCE_AS_Q_DEF 2

/* Priority, expiry, original length */
#define VXPRI_PRIORITY_AS_Q_DEF (-1)
#define VXEI_UNLIMITED (-1)
/* Kept apart from 0 so that an original length of zero stays expressible. */
#define VXOL_UNDEFINED (-1)

/* Feedback */
#define VXFB_NONE 0
/* Zero, the value for no feedback, belongs to neither the system range nor the application range. */
#define VXFB_SYSTEM_FIRST 1
#define VXFB_ACTIVITY 269
#define VXFB_SYSTEM_LAST 65535
#define VXFB_APPL_FIRST 65536
#define VXFB_APPL_LAST 999999999

/* Report options */
#define VXRO_NONE 0
/* Report options are bits: 2097152 is bit 21 and 16777216 is bit 24, so one message can ask for
   both reports. */
#define VXRO_EXPIRATION 2097152
#define VXRO_EXCEPTION 16777216

/* Message flags */
#define VXMF_ACCEPT_UNSUP_MASK (-1048576)
#define VXMF_NONE 0
/* The same zero as VXMF_NONE; segmentation is inhibited whenever the VXMF_SEGMENTATION_ALLOWED bit
   is clear. */
#define VXMF_SEGMENTATION_INHIBITED 0
#define VXMF_SEGMENTATION_ALLOWED 1
#define VXMF_SEGMENT 2
/* A bit separate from VXMF_SEGMENT, just as the last message of a group has its own bit beside
   VXMF_MSG_IN_GROUP. */
#define VXMF_LAST_SEGMENT 4
#define VXMF_MSG_IN_GROUP 8
#define VXMF_LAST_MSG_IN_GROUP 16
/* The three masks split the 32 bits without overlap: this one covers bits 0 to 11, the
   transmission mask (1044480) bits 12 to 19, and the accept mask (-1048576) bits 20 to 31. The
   flags defined above reach no higher than 16, so they fall under this mask. */
#define VXMF_REJECT_UNSUP_MASK 4095
#define VXMF_ACCEPT_UNSUP_IF_XMIT_MASK 1044480

/* Application types */
#define VXAT_NO_CONTEXT 0
/* Negative, so it stays apart from VXAT_NO_CONTEXT, which is 0 and what a default descriptor
   carries. */
#define VXAT_UNKNOWN (-1)
#define VXAT_USER_FIRST 65536
#define VXAT_USER_LAST 999999999

/* Numeric encodings */
#define VXENC_INTEGER_MASK 15
/* The masks cut an encoding into separate groups: integers in bits 0 to 3, decimals in bits 4 to
   7, floating point in bits 8 to 11 and the reserved rest above. */
#define VXENC_DECIMAL_MASK 240
#define VXENC_FLOAT_MASK 3840
#define VXENC_RESERVED_MASK (-4096)
#define VXENC_INTEGER_UNDEFINED 0
#define VXENC_INTEGER_NORMAL 1
#define VXENC_INTEGER_REVERSED 2
#define VXENC_DECIMAL_UNDEFINED 0
#define VXENC_DECIMAL_NORMAL 16
#define VXENC_DECIMAL_REVERSED 32
#define VXENC_FLOAT_UNDEFINED 0
#define VXENC_FLOAT_IEEE_NORMAL 256
#define VXENC_FLOAT_IEEE_REVERSED 512
/* 768 is 256 + 512, the two IEEE values together, so a single-bit test would confuse them. Apply
   VXENC_FLOAT_MASK first and compare the result for equality. */
#define VXENC_FLOAT_HEXF 768
/* The sum of the three reversed forms, 2 + 32 + 512, which fits the little-endian order the
   records use. A build for another byte order would need another value here. */
#define VXENC_NATIVE 546

/* Special character-set identifiers */
#define VXCCSI_EMBEDDED (-1)
/* Shares the value 0 with VXCCSI_Q_MGR, so the two cannot be told apart in a record. */
#define VXCCSI_DEFAULT 0
#define VXCCSI_Q_MGR 0

/* Format names (eight characters, blank padded, no terminator in a record) */
#define VXFMT_NONE "        "
/* The literal holds eight characters and a terminator. Copy eight bytes into a Format field, since
   a ninth would overwrite the start of Priority. */
#define VXFMT_STRING "VXSTR   "

/* ------------------------------------------------------------------ */
/* VXOD versions and object types                                      */
/* ------------------------------------------------------------------ */
#define VXOD_VERSION_1 1
#define VXOD_VERSION_2 2
#define VXOD_VERSION_3 3
/* Also the version in VXOD_DEFAULT, so a default descriptor is read and written over its full 344
   bytes. */
#define VXOD_CURRENT_VERSION 3
#define VXOD_LENGTH_1 168
/* 200 and 336 in a 32-bit layout; the address fields make them 208 and 344. */
#define VXOD_LENGTH_2 208
/* 208 bytes of version 2, then 40 for the security identifier and 48 for each of the two resolved
   names. */
#define VXOD_LENGTH_3 344
#define VXOD_CURRENT_LENGTH 344
#define VXOD_STRUC_ID "OD  "
/* Five characters used to initialise a 48-character field; the language fills the remaining 43
   with NULs. */
#define VXOD_DEFAULT_DYNAMIC_Q_NAME "AVX.*"

#define VXOT_Q 1
#define VXOT_NAMELIST 2
#define VXOT_PROCESS 3
/* Object types are plain numbers with gaps, such as 4, and not bits; compare them for equality. */
#define VXOT_Q_MGR 5
#define VXOT_CHANNEL 6
#define VXOT_RESERVED_1 7
#define VXOT_ALL 1001
#define VXOT_ALIAS_Q 1002
#define VXOT_MODEL_Q 1003
/* Differs from VXQT_LOCAL, which is 1: an object type and the value of the queue-type attribute
   are two separate numberings. */
#define VXOT_LOCAL_Q 1004
#define VXOT_REMOTE_Q 1005
#define VXOT_SENDER_CHANNEL 1007
#define VXOT_SERVER_CHANNEL 1008
#define VXOT_REQUESTER_CHANNEL 1009
#define VXOT_RECEIVER_CHANNEL 1010
#define VXOT_CURRENT_CHANNEL 1011
#define VXOT_SAVED_CHANNEL 1012
#define VXOT_SVRCONN_CHANNEL 1013
#define VXOT_CLNTCONN_CHANNEL 1014

/* ------------------------------------------------------------------ */
/* Connect and begin options                                           */
/* ------------------------------------------------------------------ */
#define VXCNO_NONE 0
/* Zero, so standard binding is in force whenever the fast-path bit is clear. */
#define VXCNO_STANDARD_BINDING 0
#define VXCNO_FASTPATH_BINDING 1
#define VXCNO_VERSION_1 1
#define VXCNO_VERSION_2 2
#define VXCNO_VERSION_3 3
#define VXCNO_VERSION_4 4
#define VXCNO_VERSION_5 5
/* Three different things meet in this record: a default starts at version 1, the current version
   is 2, and the structure has room for version 5. Set Version to match the highest field that is
   filled in. */
#define VXCNO_CURRENT_VERSION 2
#define VXCNO_LENGTH_1 12
/* 12 bytes of version 1, a 4-byte offset and an 8-byte address. */
#define VXCNO_LENGTH_2 24
#define VXCNO_LENGTH_3 152
#define VXCNO_LENGTH_4 168
/* 168 bytes up to version 4 and four more slots of 16 bytes each. */
#define VXCNO_LENGTH_5 232
#define VXCNO_STRUC_ID "CNO "

#define VXBO_NONE 0
#define VXBO_VERSION_1 1
#define VXBO_CURRENT_VERSION 1
#define VXBO_LENGTH_1 12
/* With a single version, this and VXBO_LENGTH_1 are the same. */
#define VXBO_CURRENT_LENGTH 12
#define VXBO_STRUC_ID "BO  "

/* Distribution-list records */
#define VXOR_LENGTH 96
#define VXRR_LENGTH 8
/* Three identifiers of 24 bytes, 4 for the feedback and 32 for the token: 72 + 4 + 32 = 108. */
#define VXPMR_MAX_LENGTH 108

/* ------------------------------------------------------------------ */
/* Handles                                                             */
/* ------------------------------------------------------------------ */
#define VXHC_DEF_HCONN 0
#define VXHC_UNUSABLE_HCONN (-1)
/* Zero means something different for each handle: here it is no object, while for a connection it
   is the default one. Code that wants an invalid handle of either kind has to use the -1 values. */
#define VXHO_NONE 0
#define VXHO_UNUSABLE_HOBJ (-1)

/* ------------------------------------------------------------------ */
/* Attribute selectors (integer below 2000, character 2001 to 4000)    */
/* ------------------------------------------------------------------ */
#define VXIA_FIRST 1
/* The number of a selector tells which output it belongs to, so one array can mix both kinds.
   Asking for 3 (depth) and 2013 (description) takes one entry in IntAttrs and 64 characters in
   CharAttrs. */
#define VXIA_CODED_CHAR_SET_ID 2
#define VXIA_CURRENT_Q_DEPTH 3
#define VXIA_DEF_INPUT_OPEN_OPTION 4
#define VXIA_DEF_PERSISTENCE 5
#define VXIA_DEF_PRIORITY 6
#define VXIA_DEFINITION_TYPE 7
#define VXIA_HARDEN_GET_BACKOUT 8
#define VXIA_INHIBIT_GET 9
#define VXIA_INHIBIT_PUT 10
#define VXIA_MAX_HANDLES 11
#define VXIA_USAGE 12
#define VXIA_MAX_MSG_LENGTH 13
#define VXIA_MAX_PRIORITY 14
#define VXIA_MAX_Q_DEPTH 15
#define VXIA_MSG_DELIVERY_SEQUENCE 16
#define VXIA_OPEN_INPUT_COUNT 17
#define VXIA_OPEN_OUTPUT_COUNT 18
#define VXIA_Q_TYPE 20
#define VXIA_RETENTION_INTERVAL 21
#define VXIA_BACKOUT_THRESHOLD 22
#define VXIA_SHAREABILITY 23
#define VXIA_TRIGGER_CONTROL 24
#define VXIA_TRIGGER_INTERVAL 25
#define VXIA_TRIGGER_MSG_PRIORITY 26
#define VXIA_TRIGGER_TYPE 28
#define VXIA_TRIGGER_DEPTH 29
#define VXIA_SYNCPOINT 30
#define VXIA_COMMAND_LEVEL 31
#define VXIA_PLATFORM 32
#define VXIA_MAX_UNCOMMITTED_MSGS 33
#define VXIA_DIST_LISTS 34
#define VXIA_Q_DEPTH_HIGH_LIMIT 40
#define VXIA_Q_DEPTH_LOW_LIMIT 41
#define VXIA_Q_DEPTH_MAX_EVENT 42
#define VXIA_Q_DEPTH_HIGH_EVENT 43
#define VXIA_Q_DEPTH_LOW_EVENT 44
#define VXIA_SCOPE 45
#define VXIA_Q_SERVICE_INTERVAL_EVENT 46
#define VXIA_AUTHORITY_EVENT 47
#define VXIA_INHIBIT_EVENT 48
#define VXIA_LOCAL_EVENT 49
#define VXIA_REMOTE_EVENT 50
#define VXIA_START_STOP_EVENT 52
#define VXIA_PERFORMANCE_EVENT 53
#define VXIA_Q_SERVICE_INTERVAL 54
#define VXIA_CHANNEL_AUTO_DEF 55
#define VXIA_CHANNEL_AUTO_DEF_EVENT 56
/* Repeats the highest integer selector defined here and has to move when a higher one is added;
   VXIA_LAST marks the end of the reserved range instead. */
#define VXIA_LAST_USED 56
#define VXIA_LAST 2000

#define VXCA_FIRST 2001
#define VXCA_BASE_Q_NAME 2002
#define VXCA_COMMAND_INPUT_Q_NAME 2003
/* Date and time are separate attributes of 12 and 8 characters, so asking for both takes 20
   characters of CharAttrs. */
#define VXCA_CREATION_DATE 2004
#define VXCA_CREATION_TIME 2005
#define VXCA_DEAD_LETTER_Q_NAME 2006
#define VXCA_INITIATION_Q_NAME 2008
#define VXCA_PROCESS_NAME 2012
#define VXCA_Q_DESC 2013
#define VXCA_Q_MGR_DESC 2014
#define VXCA_Q_MGR_NAME 2015
#define VXCA_REMOTE_Q_MGR_NAME 2017
#define VXCA_REMOTE_Q_NAME 2018
#define VXCA_BACKOUT_REQ_Q_NAME 2019
#define VXCA_TRIGGER_DATA 2023
#define VXCA_XMIT_Q_NAME 2024
#define VXCA_DEF_XMIT_Q_NAME 2025
#define VXCA_CHANNEL_AUTO_DEF_EXIT 2026
/* Closes the character range; a selector of this kind added later must stay between 2001 and this
   value. */
#define VXCA_LAST 4000

/* Values of queue and queue-manager attributes */
#define VXQT_LOCAL 1
#define VXQT_MODEL 2
#define VXQT_ALIAS 3
/* The values are not consecutive: 4 and 5 are absent, so they should not be used as array indexes. */
#define VXQT_REMOTE 6
#define VXSP_NOT_AVAILABLE 0
#define VXSP_AVAILABLE 1
#define VXDL_NOT_SUPPORTED 0
#define VXDL_SUPPORTED 1
#define VXCMDL_LEVEL_1 100
#define VXQDT_PREDEFINED 1
#define VXQDT_PERMANENT_DYNAMIC 2
/* Tells how a queue came to be defined and is unrelated to the queue type above, though the small
   numbers overlap. */
#define VXQDT_TEMPORARY_DYNAMIC 3
#define VXMDS_PRIORITY 0
#define VXMDS_FIFO 1
#define VXQA_GET_ALLOWED 0
/* Zero is the permissive value for get and put, but for sharing 1 is the permissive one, so these
   attributes cannot share one rule for nonzero. */
#define VXQA_GET_INHIBITED 1
#define VXQA_PUT_ALLOWED 0
#define VXQA_PUT_INHIBITED 1
#define VXQA_NOT_SHAREABLE 0
#define VXQA_SHAREABLE 1
#define VXQA_BACKOUT_NOT_HARDENED 0
#define VXQA_BACKOUT_HARDENED 1
#define VXUS_NORMAL 0
#define VXUS_TRANSMISSION 1
#define VXTC_OFF 0
#define VXTC_ON 1
#define VXTT_NONE 0
#define VXTT_FIRST 1
#define VXTT_EVERY 2
/* Exclusive values and not bits: 3 is not VXTT_FIRST and VXTT_EVERY together. */
#define VXTT_DEPTH 3
#define VXSCO_Q_MGR 1
#define VXSCO_CELL 2
#define VXEVR_DISABLED 0
#define VXEVR_ENABLED 1
#define VXQSIE_NONE 0
#define VXQSIE_HIGH 1
#define VXQSIE_OK 2
#define VXPL_UNIX 3
/* The application type for this platform is 6 while the platform attribute VXPL_UNIX is 3; take
   the constant that belongs to the field. */
#define VXAT_UNIX 6
#define VXIAV_NOT_APPLICABLE (-1)
/* The two markers are negative, so they can stand in an array of integer attributes next to real
   values, where 0 is meaningful. */
#define VXIAV_UNDEFINED (-2)

/* A few values of the command format and administration bags */
#define VXCMD_CHANGE_Q_MGR 1
#define VXCMD_INQUIRE_Q_MGR 2
#define VXIACF_Q_MGR_ATTRS 1001
/* Falls in the character range 2001 to 4000, just as VXIACF_Q_MGR_ATTRS at 1001 falls in the
   integer range, so the rule for telling selectors apart still holds. */
#define VXCACH_CHANNEL_NAME 3501
#define VXRCCF_CFH_TYPE_ERROR 3001
/* A wildcard that is far below the selector ranges, so it cannot collide with a selector defined
   here. */
#define VXSEL_ANY_SELECTOR (-30001)

/* ------------------------------------------------------------------ */
/* Records                                                             */
/* ------------------------------------------------------------------ */
typedef struct VXOR VXOR;
/* Declared ahead because VXOD and VXPMO hold pointers to these types before their fields are
   given. Put-message records are reached through void* instead, as their layout varies. */
typedef struct VXRR VXRR;
typedef struct VXPMR VXPMR;

/* Message descriptor. */
typedef struct VXMD {
  /* Each versioned record begins with the identifier at byte 0 and the version at byte 4.
     vxRecordLength depends on this to examine a record before it knows the type. */
  VXCHAR StructureId[4];
  VXLONG Version;
  VXLONG Report;
  VXLONG MessageType;
  VXLONG Expiry;
  VXLONG Feedback;
  VXLONG Encoding;
  VXLONG CharacterSet;
  VXCHAR Format[8];
  VXLONG Priority;
  VXLONG Persistence;
  /* Binary, so a value full of zero bytes is not an empty string; the default leaves it zero. */
  VXBYTE MessageId[24];
  VXBYTE CorrelationId[24];
  VXLONG BackoutCount;
  VXCHAR ReplyToQueueName[48];
  VXCHAR ReplyToQueueManagerName[48];
  VXCHAR UserId[12];
  VXBYTE AccountingToken[32];
  VXCHAR ApplicationIdData[32];
  VXLONG PutApplicationType;
  VXCHAR PutApplicationName[28];
  VXCHAR PutDate[8]; /* YYYYMMDD */
  VXCHAR PutTime[8]; /* HHMMSSTH */
  VXCHAR ApplicationOriginData[4];
  /* version 2 */
  VXBYTE GroupId[24];
  /* The default is 1 and not 0, one of the few fields a zero-filled descriptor would get wrong. */
  VXLONG MessageSequenceNumber;
  VXLONG Offset;
  VXLONG MessageFlags;
  /* The last field of version 2. At 360 + 4 the record ends at 364, with no padding after it. */
  VXLONG OriginalLength;
} VXMD;

/* Object descriptor. */
typedef struct VXOD {
  /* Together with Version this must be readable in any record handed to vxRecordLength, even if
     the rest is shorter. */
  VXCHAR StructureId[4];
  VXLONG Version;
  VXLONG ObjectType;
  VXCHAR Name[48];
  VXCHAR QueueManagerName[48];
  /* Starts out as the default pattern from VXOD_DEFAULT, unlike the other names in this record,
     which start as NULs. */
  VXCHAR DynamicQueueName[48];
  VXCHAR AlternateUserId[12];
  /* version 2 */
  VXLONG RecordCount;
  VXLONG KnownDestinationCount;   /* output */
  VXLONG UnknownDestinationCount; /* output */
  VXLONG InvalidDestinationCount; /* output */
  VXLONG ObjectRecordOffset;      /* always 0 here */
  VXLONG ResponseRecordOffset;    /* always 0 here */
  /* The caller's array with RecordCount elements; the descriptor just points at it. It is
     8-aligned without padding because six 4-byte fields from byte 168 end at 192. */
  VXOR* ObjectRecordAddress;
  /* A second caller-owned array, with the same index as the object records: the outcome of the
     second destination is found in element 1. */
  VXRR* ResponseRecordAddress;
  /* version 3 */
  VXBYTE AlternateSecurityId[40];
  /* Written by the library, and present only in a version 3 record, whose length covers it. */
  VXCHAR ResolvedQueueName[48];        /* output */
  VXCHAR ResolvedQueueManagerName[48]; /* output */
} VXOD;

/* Get-message options. */
typedef struct VXGMO {
  VXCHAR StructureId[4];
  VXLONG Version;
  VXLONG Options;
  /* Has meaning together with VXGMO_WAIT; the default is 0 with no wait requested, and
     VXWI_UNLIMITED is the negative marker for no limit. */
  VXLONG WaitInterval;
  VXLONG SignalWord1;
  VXLONG SignalWord2;
  VXCHAR ResolvedQueueName[48]; /* output */
  /* version 2 */
  VXLONG MatchOptions;
  VXCHAR GroupState;        /* output */
  VXCHAR SegmentState;      /* output */
  VXCHAR SegmentationState; /* output */
  /* The fourth single character; it brings the version 2 part to exactly 80 bytes, so the token
     follows without a gap. */
  VXCHAR ReservedByte;
  /* version 3 */
  VXBYTE MessageToken[16];
  /* Starts as VXRL_UNDEFINED, so a value still at -1 is distinguishable from a returned length of
     0. */
  VXLONG ReturnedDataLength; /* output */
} VXGMO;

/* Put-message options. */
typedef struct VXPMO {
  VXCHAR StructureId[4];
  VXLONG Version;
  VXLONG Options;
  /* -1 in the default, unlike the neighbouring fields, which start at 0. */
  VXLONG TimeoutInterval;
  VXLONG ContextHandle;
  VXLONG KnownDestinationCount;   /* output */
  VXLONG UnknownDestinationCount; /* output */
  VXLONG InvalidDestinationCount; /* output */
  VXCHAR ResolvedQueueName[48];        /* output */
  VXCHAR ResolvedQueueManagerName[48]; /* output */
  /* version 2 */
  VXLONG RecordCount;
  /* Decides both which fields each put-message record contains and how far apart the records are. */
  VXLONG RecordFields;
  VXLONG PutMessageRecordOffset; /* always 0 here */
  VXLONG ResponseRecordOffset;   /* always 0 here */
  /* Step through it by vxPutMessageRecordLength(RecordFields) and not by sizeof(VXPMR). With
     message identifier and feedback selected a record takes 28 bytes, so the second one starts at
     byte 28 and not at 108. */
  void* PutMessageRecordAddress; /* RecordCount packed records, see VXPMR */
  /* As in the object descriptor, an array supplied by the caller for the outcome of each
     destination. */
  VXRR* ResponseRecordAddress;
} VXPMO;

/* One slot of the connect options' sub-record tail (versions 4 and 5). */
typedef struct VXCNOSUB {
  VXLONG Offset;
  /* Fills bytes 4 to 7 so that the address falls on its 8-byte boundary without padding hidden
     from the layout checks. */
  VXLONG Reserved;
  void* Address;
} VXCNOSUB;

/* Connect options. */
typedef struct VXCNO {
  VXCHAR StructureId[4];
  VXLONG Version;
  VXLONG Options;
  /* version 2 */
  VXLONG ChannelDefinitionOffset;
  /* Valid from version 2 on; a version 1 record ends before it, and vxRecordLength then stops at
     byte 12. */
  void* ChannelDefinitionAddress;
  /* version 3 */
  VXBYTE ConnectionTag[128];
  /* version 4: SubRecords[0]; version 5: SubRecords[1] to [4] */
  VXCNOSUB SubRecords[5];
} VXCNO;

/* Begin options. */
typedef struct VXBO {
  VXCHAR StructureId[4];
  VXLONG Version;
  VXLONG Options;
} VXBO;

/* Distribution list: one destination queue. */
struct VXOR {
  /* Up to 48 characters with no terminator, under the same padding rules as the names in VXOD. */
  VXCHAR QueueName[48];
  VXCHAR QueueManagerName[48];
};

/* Distribution list: the outcome for one destination. */
struct VXRR {
  /* The same pair of codes that an entry returns, but for one destination; the entry's own codes
     describe the call as a whole. */
  VXLONG CompletionCode;
  VXLONG ReasonCode;
};

/* Distribution list: a put-message record with every field selected. */
struct VXPMR {
  VXBYTE MessageId[24];
  VXBYTE CorrelationId[24];
  VXBYTE GroupId[24];
  /* Sits at byte 72 only when the three identifiers before it are selected; in a shorter selection
     it moves forward. */
  VXLONG Feedback;
  VXBYTE AccountingToken[32];
};

/* The spelled-out names of the distribution-list records. */
typedef VXOR ObjectRecord;
/* Plain aliases: the two spellings are one type and can be mixed freely. */
typedef VXRR ResponseRecord;
typedef VXPMR PutMessageRecord;

/* Bytes that a queue-interface record of its version has: the length its
 * StructureId and Version name (VXMD, VXGMO, VXPMO, VXOD, VXCNO, VXBO), the
 * 8 bytes of those two fields for any other identifier or version, and 0
 * for NULL. A record is read and written only this far, so a caller's
 * version-1 record may end where its version-1 fields end. */
static inline size_t vxRecordLength(const void* record) {
  static const struct {
    char id[4];
    /* The length for version v stands at index v - 1, and 0 marks a version the record does not
       have. Five places are needed because VXCNO goes up to version 5. */
    size_t lengths[5];
  } kRecords[] = {
      {{'M', 'D', ' ', ' '}, {VXMD_LENGTH_1, VXMD_LENGTH_2, 0, 0, 0}},
      {{'G', 'M', 'O', ' '}, {VXGMO_LENGTH_1, VXGMO_LENGTH_2, VXGMO_LENGTH_3, 0, 0}},
      {{'P', 'M', 'O', ' '}, {VXPMO_LENGTH_1, VXPMO_LENGTH_2, 0, 0, 0}},
      {{'O', 'D', ' ', ' '}, {VXOD_LENGTH_1, VXOD_LENGTH_2, VXOD_LENGTH_3, 0, 0}},
      {{'C', 'N', 'O', ' '}, {VXCNO_LENGTH_1, VXCNO_LENGTH_2, VXCNO_LENGTH_3, VXCNO_LENGTH_4, VXCNO_LENGTH_5}},
      {{'B', 'O', ' ', ' '}, {VXBO_LENGTH_1, 0, 0, 0, 0}},
  };
  const unsigned char* p = (const unsigned char*)record;
  VXLONG version;
  size_t i;
  /* Must come before the version is read, which would otherwise go through a null address. */
  if (record == NULL) return 0;
  /* Copied bytewise because record may point anywhere, with no promise of alignment or of a type
     the compiler knows. At least eight bytes must be readable at that address. */
  memcpy(&version, p + 4, sizeof version);
  for (i = 0; i < sizeof kRecords / sizeof kRecords[0]; ++i) {
    /* Four bytes without terminator, blanks included, so a string comparison would not do. */
    if (memcmp(p, kRecords[i].id, 4) == 0) {
      /* The range test comes first because version is used as an index. A VXCNO of version 3 gives
         152; a VXGMO of version 4 finds a 0 and, like version 0 or a negative one, ends at the 8
         bytes below. */
      if (version >= 1 && version <= 5 && kRecords[i].lengths[version - 1] != 0) {
        return kRecords[i].lengths[version - 1];
      }
      /* The identifiers in the table are distinct, so once one has matched with an unusable
         version no later row can match. */
      break;
    }
  }
  /* Just the identifier and version, which this function has read already, so a dump of an unknown
     record does not go past them. */
  return 8;
}

/* Bytes of one put-message record holding the fields that `fields` selects
 * (VXPMRF_* bits; other bits are ignored): 0 to 108. */
static inline VXLONG vxPutMessageRecordLength(VXLONG fields) {
  /* Starting from 0, each selected field adds its width: message identifier and accounting token
     (1 | 16 = 17) give 24 + 32 = 56, and all five give 108. No bits give 0, so a caller stepping
     through records must not expect progress from an empty selection. */
  VXLONG length = 0;
  if (fields & VXPMRF_MSG_ID) length += VX_MSG_ID_LENGTH;
  if (fields & VXPMRF_CORREL_ID) length += VX_CORREL_ID_LENGTH;
  if (fields & VXPMRF_GROUP_ID) length += VX_GROUP_ID_LENGTH;
  /* The cast keeps the sum signed, as sizeof yields an unsigned type wider than VXLONG in this
     build. */
  if (fields & VXPMRF_FEEDBACK) length += (VXLONG)sizeof(VXLONG);
  if (fields & VXPMRF_ACCOUNTING_TOKEN) length += VX_ACCOUNTING_TOKEN_LENGTH;
  return length;
}

/* ------------------------------------------------------------------ */
/* Default contents, as initialisers: VXMD md = VXMD_DEFAULT;           */
/* Every field not named is zero (NUL characters, zero bytes, null).   */
/* ------------------------------------------------------------------ */
#define VX_BLANKS8 {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '}

/* The values are positional, so they must follow the order of the fields exactly; a field inserted
   in VXMD needs its value at the same place here. The identifier is written as four characters
   because C++ rejects a five-byte string literal for a four-byte array. The 1 near the end is the
   sequence number. */
#define VXMD_DEFAULT                                                      \
  {{'M', 'D', ' ', ' '}, VXMD_CURRENT_VERSION, VXRO_NONE, VXMT_DATAGRAM,  \
   VXEI_UNLIMITED, VXFB_NONE, VXENC_NATIVE, VXCCSI_Q_MGR, VX_BLANKS8,     \
   VXPRI_PRIORITY_AS_Q_DEF, VXPER_PERSISTENCE_AS_Q_DEF, {0}, {0}, 0, {0}, \
   {0}, {0}, {0}, {0}, VXAT_NO_CONTEXT, {0}, {0}, {0}, {0}, {0}, 1, 0,    \
   VXMF_NONE, VXOL_UNDEFINED}

/* Names start as NULs, apart from the dynamic queue name. The two NULLs with a count of 0 mean
   that no distribution list is given. */
#define VXOD_DEFAULT                                                       \
  {{'O', 'D', ' ', ' '}, VXOD_VERSION_3, VXOT_Q, {0}, {0},                 \
   VXOD_DEFAULT_DYNAMIC_Q_NAME, {0}, 0, 0, 0, 0, 0, 0, NULL, NULL, {0},    \
   {0}, {0}}

/* A first get with this record matches on both identifiers, which are zero in a default
   descriptor. The four blanks fill the three state fields and the reserved byte. */
#define VXGMO_DEFAULT                                                     \
  {{'G', 'M', 'O', ' '}, VXGMO_CURRENT_VERSION, VXGMO_NO_WAIT, 0, 0, 0,   \
   {0}, VXMO_MATCH_MSG_ID | VXMO_MATCH_CORREL_ID, ' ', ' ', ' ', ' ', {0}, \
   VXRL_UNDEFINED}

/* Version 1 in spite of the current version 2; the values after the two resolved names lie in the
   version 2 part and are set so that raising Version finds them empty. */
#define VXPMO_DEFAULT                                                      \
  {{'P', 'M', 'O', ' '}, VXPMO_VERSION_1, VXPMO_NONE, -1, 0, 0, 0, 0, {0}, \
   {0}, 0, VXPMRF_NONE, 0, 0, NULL, NULL}

/* All 232 bytes are initialised, including the five slots, although version 1 uses only the first
   12. The tail is therefore defined if the whole structure is copied or compared. */
#define VXCNO_DEFAULT                                                \
  {{'C', 'N', 'O', ' '}, VXCNO_VERSION_1, VXCNO_NONE, 0, NULL, {0},   \
   {{0, 0, NULL}, {0, 0, NULL}, {0, 0, NULL}, {0, 0, NULL}, {0, 0, NULL}}}

/* Starts with no options; the three values fill the complete record. */
#define VXBO_DEFAULT {{'B', 'O', ' ', ' '}, VXBO_VERSION_1, VXBO_NONE}

#define VXOR_DEFAULT {{0}, {0}}
/* A response left at this default looks like success, so it cannot show whether the library wrote
   an outcome. Preset other values where that matters. */
#define VXRR_DEFAULT {VXCC_OK, VXRC_NONE}

/* ------------------------------------------------------------------ */
/* The thirteen entry points of a queue-manager library               */
/* ------------------------------------------------------------------ */
/* Every entry ends with the completion code (VXCC_*) and reason code
 * (VXRC_*) outputs. Names are 48 characters, blank or NUL padded, with no
 * terminator. Handles and counts pass by value, records and buffers by
 * address. */
#if defined(__cplusplus)
extern "C" {
#endif

#if defined(__GNUC__) && !defined(_WIN32)
/* Keeps the entries visible to a loader that looks them up by name, even when the library is built
   with hidden symbols by default. Together with C linkage, which leaves the names unmangled, this
   makes the lookup possible. */
#define VX_ENTRY __attribute__((visibility("default")))
#else
#define VX_ENTRY
#endif

/* Reads 48 characters at QueueManagerName whatever the name's length, so a shorter string literal
   must first be copied into a padded field. The handle is returned through Hconn. */
VX_ENTRY void VXCONN(const VXCHAR* QueueManagerName, VXHCONN* Hconn,
                     VXLONG* CompletionCode, VXLONG* Reason);
/* As VXCONN, with a connect-options record in second place, ahead of the handle. */
VX_ENTRY void VXCONNX(const VXCHAR* QueueManagerName, VXCNO* ConnectOptions,
                      VXHCONN* Hconn, VXLONG* CompletionCode, VXLONG* Reason);
/* Takes the connection handle by address, unlike the calls that merely use it, so the library can
   overwrite the caller's handle. */
VX_ENTRY void VXDISC(VXHCONN* Hconn, VXLONG* CompletionCode, VXLONG* Reason);
/* The object handle comes back through Hobj, and the descriptor is not const because the library
   also writes its output fields. */
VX_ENTRY void VXOPEN(VXHCONN Hconn, VXOD* ObjectDescriptor, VXLONG Options,
                     VXHOBJ* Hobj, VXLONG* CompletionCode, VXLONG* Reason);
/* Hobj is passed by address here too, but it comes before Options, the reverse of VXOPEN. */
VX_ENTRY void VXCLOSE(VXHCONN Hconn, VXHOBJ* Hobj, VXLONG Options,
                      VXLONG* CompletionCode, VXLONG* Reason);
/* DataLength receives the whole message's length, also when the message was
 * cut to BufferLength (reason 2080). */
VX_ENTRY void VXGET(VXHCONN Hconn, VXHOBJ Hobj, VXMD* MessageDescriptor,
                    VXGMO* GetMessageOptions, VXLONG BufferLength, void* Buffer,
                    VXLONG* DataLength, VXLONG* CompletionCode, VXLONG* Reason);
/* BufferLength is the length of the message to send, and the data is const. Both records stay
   writable because the library fills in their outputs. */
VX_ENTRY void VXPUT(VXHCONN Hconn, VXHOBJ Hobj, VXMD* MessageDescriptor,
                    VXPMO* PutMessageOptions, VXLONG BufferLength,
                    const void* Buffer, VXLONG* CompletionCode, VXLONG* Reason);
/* Takes an object descriptor in place of the handle from VXOPEN, so no object handle is returned
   and none has to be closed. */
VX_ENTRY void VXPUT1(VXHCONN Hconn, VXOD* ObjectDescriptor,
                     VXMD* MessageDescriptor, VXPMO* PutMessageOptions,
                     VXLONG BufferLength, const void* Buffer,
                     VXLONG* CompletionCode, VXLONG* Reason);
/* IntAttrCount and CharAttrLength give the room in the two output areas, integers counted in
   elements and characters in bytes. What lies beyond them must stay untouched. */
VX_ENTRY void VXINQ(VXHCONN Hconn, VXHOBJ Hobj, VXLONG SelectorCount,
                    const VXLONG* Selectors, VXLONG IntAttrCount,
                    VXLONG* IntAttrs, VXLONG CharAttrLength, VXCHAR* CharAttrs,
                    VXLONG* CompletionCode, VXLONG* Reason);
/* The argument list mirrors VXINQ, but both attribute areas are const here because they carry the
   new values in. */
VX_ENTRY void VXSET(VXHCONN Hconn, VXHOBJ Hobj, VXLONG SelectorCount,
                    const VXLONG* Selectors, VXLONG IntAttrCount,
                    const VXLONG* IntAttrs, VXLONG CharAttrLength,
                    const VXCHAR* CharAttrs, VXLONG* CompletionCode,
                    VXLONG* Reason);
/* Starts a unit of work on the connection; VXCMIT and VXBACK take just the handle and end it one
   way or the other. */
VX_ENTRY void VXBEGIN(VXHCONN Hconn, VXBO* BeginOptions, VXLONG* CompletionCode,
                      VXLONG* Reason);
VX_ENTRY void VXCMIT(VXHCONN Hconn, VXLONG* CompletionCode, VXLONG* Reason);
VX_ENTRY void VXBACK(VXHCONN Hconn, VXLONG* CompletionCode, VXLONG* Reason);

/* Function-pointer types of the entries, as found in a loaded library. */
typedef void (*VXCONN_FN)(const VXCHAR*, VXHCONN*, VXLONG*, VXLONG*);
/* A symbol found at run time is cast to one of these types, and the compiler cannot check that
   cast. Each type must therefore be kept in step with the prototype above by hand. */
typedef void (*VXCONNX_FN)(const VXCHAR*, VXCNO*, VXHCONN*, VXLONG*, VXLONG*);
typedef void (*VXDISC_FN)(VXHCONN*, VXLONG*, VXLONG*);
typedef void (*VXOPEN_FN)(VXHCONN, VXOD*, VXLONG, VXHOBJ*, VXLONG*, VXLONG*);
/* Hobj before the options, as in the prototype. */
typedef void (*VXCLOSE_FN)(VXHCONN, VXHOBJ*, VXLONG, VXLONG*, VXLONG*);
typedef void (*VXGET_FN)(VXHCONN, VXHOBJ, VXMD*, VXGMO*, VXLONG, void*, VXLONG*,
                         VXLONG*, VXLONG*);
typedef void (*VXPUT_FN)(VXHCONN, VXHOBJ, VXMD*, VXPMO*, VXLONG, const void*,
                         VXLONG*, VXLONG*);
typedef void (*VXPUT1_FN)(VXHCONN, VXOD*, VXMD*, VXPMO*, VXLONG, const void*,
                          VXLONG*, VXLONG*);
typedef void (*VXINQ_FN)(VXHCONN, VXHOBJ, VXLONG, const VXLONG*, VXLONG,
                         VXLONG*, VXLONG, VXCHAR*, VXLONG*, VXLONG*);
/* Differs from VXINQ_FN just in the const on the two attribute areas. */
typedef void (*VXSET_FN)(VXHCONN, VXHOBJ, VXLONG, const VXLONG*, VXLONG,
                         const VXLONG*, VXLONG, const VXCHAR*, VXLONG*,
                         VXLONG*);
typedef void (*VXBEGIN_FN)(VXHCONN, VXBO*, VXLONG*, VXLONG*);
typedef void (*VXCMIT_FN)(VXHCONN, VXLONG*, VXLONG*);
typedef void (*VXBACK_FN)(VXHCONN, VXLONG*, VXLONG*);

#if defined(__cplusplus)
}
#endif
/* ------------------------------------------------------------------ */
/* Layout checks                                                       */
/* ------------------------------------------------------------------ */
#if defined(__cplusplus)
#define VX_LAYOUT_CHECK(condition, what) static_assert(condition, what)
#else
/* C before C23 has no plain static_assert keyword, whereas _Static_assert has been part of the
   language since C11. */
#define VX_LAYOUT_CHECK(condition, what) _Static_assert(condition, what)
#endif
/* sizeof does not evaluate its operand, so the null pointer is not followed. The # operator puts
   the names into the message: a shifted field reports, for instance, VXMD.Report moved or changed
   width. */
#define VX_FIELD_AT(record, field, offset, width)                      \
  VX_LAYOUT_CHECK(offsetof(record, field) == (offset) &&               \
                      sizeof(((record*)0)->field) == (width),          \
                  #record "." #field " moved or changed width")

/* Comes first so that a 32-bit build fails with the real cause and not merely with a list of moved
   fields. */
VX_LAYOUT_CHECK(sizeof(void*) == 8, "the record layouts here are those of a 64-bit build");
VX_LAYOUT_CHECK(sizeof(VXLONG) == 4, "VXLONG must be 32 bits");

/* The offset and width are written out again as numbers on purpose: if they were computed from the
   structure, a change to it would go unnoticed. The same holds for the checks of the other
   records. */
VX_FIELD_AT(VXMD, StructureId, 0, 4);
VX_FIELD_AT(VXMD, Version, 4, 4);
VX_FIELD_AT(VXMD, Report, 8, 4);
VX_FIELD_AT(VXMD, MessageType, 12, 4);
VX_FIELD_AT(VXMD, Expiry, 16, 4);
VX_FIELD_AT(VXMD, Feedback, 20, 4);
VX_FIELD_AT(VXMD, Encoding, 24, 4);
VX_FIELD_AT(VXMD, CharacterSet, 28, 4);
VX_FIELD_AT(VXMD, Format, 32, 8);
VX_FIELD_AT(VXMD, Priority, 40, 4);
VX_FIELD_AT(VXMD, Persistence, 44, 4);
VX_FIELD_AT(VXMD, MessageId, 48, 24);
VX_FIELD_AT(VXMD, CorrelationId, 72, 24);
VX_FIELD_AT(VXMD, BackoutCount, 96, 4);
VX_FIELD_AT(VXMD, ReplyToQueueName, 100, 48);
VX_FIELD_AT(VXMD, ReplyToQueueManagerName, 148, 48);
VX_FIELD_AT(VXMD, UserId, 196, 12);
VX_FIELD_AT(VXMD, AccountingToken, 208, 32);
VX_FIELD_AT(VXMD, ApplicationIdData, 240, 32);
VX_FIELD_AT(VXMD, PutApplicationType, 272, 4);
VX_FIELD_AT(VXMD, PutApplicationName, 276, 28);
VX_FIELD_AT(VXMD, PutDate, 304, 8);
VX_FIELD_AT(VXMD, PutTime, 312, 8);
VX_FIELD_AT(VXMD, ApplicationOriginData, 320, 4);
/* The first field of version 2, at the offset where a version 1 descriptor ends. */
VX_FIELD_AT(VXMD, GroupId, 324, 24);
VX_FIELD_AT(VXMD, MessageSequenceNumber, 348, 4);
VX_FIELD_AT(VXMD, Offset, 352, 4);
VX_FIELD_AT(VXMD, MessageFlags, 356, 4);
VX_FIELD_AT(VXMD, OriginalLength, 360, 4);
/* The field checks cannot see padding after the last field; comparing sizeof with 364 does. */
VX_LAYOUT_CHECK(sizeof(VXMD) == VXMD_CURRENT_LENGTH, "VXMD length");

VX_FIELD_AT(VXOD, StructureId, 0, 4);
VX_FIELD_AT(VXOD, Version, 4, 4);
VX_FIELD_AT(VXOD, ObjectType, 8, 4);
VX_FIELD_AT(VXOD, Name, 12, 48);
VX_FIELD_AT(VXOD, QueueManagerName, 60, 48);
VX_FIELD_AT(VXOD, DynamicQueueName, 108, 48);
VX_FIELD_AT(VXOD, AlternateUserId, 156, 12);
VX_FIELD_AT(VXOD, RecordCount, 168, 4);
VX_FIELD_AT(VXOD, KnownDestinationCount, 172, 4);
VX_FIELD_AT(VXOD, UnknownDestinationCount, 176, 4);
VX_FIELD_AT(VXOD, InvalidDestinationCount, 180, 4);
VX_FIELD_AT(VXOD, ObjectRecordOffset, 184, 4);
VX_FIELD_AT(VXOD, ResponseRecordOffset, 188, 4);
/* Follows 188 + 4 = 192, a multiple of 8, so the compiler inserts nothing before the address. */
VX_FIELD_AT(VXOD, ObjectRecordAddress, 192, 8);
VX_FIELD_AT(VXOD, ResponseRecordAddress, 200, 8);
VX_FIELD_AT(VXOD, AlternateSecurityId, 208, 40);
VX_FIELD_AT(VXOD, ResolvedQueueName, 248, 48);
VX_FIELD_AT(VXOD, ResolvedQueueManagerName, 296, 48);
/* 296 + 48 = 344 is a multiple of 8, so the alignment of the addresses adds no bytes at the end. */
VX_LAYOUT_CHECK(sizeof(VXOD) == VXOD_CURRENT_LENGTH, "VXOD length");

VX_FIELD_AT(VXGMO, StructureId, 0, 4);
VX_FIELD_AT(VXGMO, Version, 4, 4);
VX_FIELD_AT(VXGMO, Options, 8, 4);
VX_FIELD_AT(VXGMO, WaitInterval, 12, 4);
VX_FIELD_AT(VXGMO, SignalWord1, 16, 4);
VX_FIELD_AT(VXGMO, SignalWord2, 20, 4);
VX_FIELD_AT(VXGMO, ResolvedQueueName, 24, 48);
VX_FIELD_AT(VXGMO, MatchOptions, 72, 4);
/* Four one-byte fields in a row take bytes 76 to 79; dropping one would leave the 16-byte token
   starting at 79. */
VX_FIELD_AT(VXGMO, GroupState, 76, 1);
VX_FIELD_AT(VXGMO, SegmentState, 77, 1);
VX_FIELD_AT(VXGMO, SegmentationState, 78, 1);
VX_FIELD_AT(VXGMO, ReservedByte, 79, 1);
VX_FIELD_AT(VXGMO, MessageToken, 80, 16);
VX_FIELD_AT(VXGMO, ReturnedDataLength, 96, 4);
/* 96 + 4 = 100, and with no field wider than 4 bytes in alignment nothing is added. */
VX_LAYOUT_CHECK(sizeof(VXGMO) == VXGMO_CURRENT_LENGTH, "VXGMO length");

VX_FIELD_AT(VXPMO, StructureId, 0, 4);
VX_FIELD_AT(VXPMO, Version, 4, 4);
VX_FIELD_AT(VXPMO, Options, 8, 4);
VX_FIELD_AT(VXPMO, TimeoutInterval, 12, 4);
VX_FIELD_AT(VXPMO, ContextHandle, 16, 4);
VX_FIELD_AT(VXPMO, KnownDestinationCount, 20, 4);
VX_FIELD_AT(VXPMO, UnknownDestinationCount, 24, 4);
VX_FIELD_AT(VXPMO, InvalidDestinationCount, 28, 4);
VX_FIELD_AT(VXPMO, ResolvedQueueName, 32, 48);
VX_FIELD_AT(VXPMO, ResolvedQueueManagerName, 80, 48);
VX_FIELD_AT(VXPMO, RecordCount, 128, 4);
VX_FIELD_AT(VXPMO, RecordFields, 132, 4);
VX_FIELD_AT(VXPMO, PutMessageRecordOffset, 136, 4);
VX_FIELD_AT(VXPMO, ResponseRecordOffset, 140, 4);
/* The four integers from byte 128 end at 144, already aligned for an address. */
VX_FIELD_AT(VXPMO, PutMessageRecordAddress, 144, 8);
VX_FIELD_AT(VXPMO, ResponseRecordAddress, 152, 8);
/* 152 + 8 = 160, the length of version 2. */
VX_LAYOUT_CHECK(sizeof(VXPMO) == VXPMO_CURRENT_LENGTH, "VXPMO length");

VX_FIELD_AT(VXCNO, StructureId, 0, 4);
VX_FIELD_AT(VXCNO, Version, 4, 4);
VX_FIELD_AT(VXCNO, Options, 8, 4);
VX_FIELD_AT(VXCNO, ChannelDefinitionOffset, 12, 4);
VX_FIELD_AT(VXCNO, ChannelDefinitionAddress, 16, 8);
VX_FIELD_AT(VXCNO, ConnectionTag, 24, 128);
/* Five slots of 16 bytes; the check treats them as one field of 80. */
VX_FIELD_AT(VXCNO, SubRecords, 152, 80);
/* Compared with the version 5 length because the structure has room for the highest version, while
   VXCNO_CURRENT_VERSION is 2. */
VX_LAYOUT_CHECK(sizeof(VXCNO) == VXCNO_LENGTH_5, "VXCNO length");

VX_FIELD_AT(VXCNOSUB, Offset, 0, 4);
VX_FIELD_AT(VXCNOSUB, Reserved, 4, 4);
VX_FIELD_AT(VXCNOSUB, Address, 8, 8);
/* Confirms the slot size that the version 4 and 5 lengths are built on. */
VX_LAYOUT_CHECK(sizeof(VXCNOSUB) == 16, "VXCNOSUB length");

VX_FIELD_AT(VXBO, StructureId, 0, 4);
VX_FIELD_AT(VXBO, Version, 4, 4);
VX_FIELD_AT(VXBO, Options, 8, 4);
/* Three 4-byte fields and nothing else. */
VX_LAYOUT_CHECK(sizeof(VXBO) == VXBO_CURRENT_LENGTH, "VXBO length");

VX_FIELD_AT(VXOR, QueueName, 0, 48);
VX_FIELD_AT(VXOR, QueueManagerName, 48, 48);
/* Arrays of this record are handed over by address, so its size is also the distance between two
   destinations. */
VX_LAYOUT_CHECK(sizeof(VXOR) == VXOR_LENGTH, "VXOR length");

VX_FIELD_AT(VXRR, CompletionCode, 0, 4);
VX_FIELD_AT(VXRR, ReasonCode, 4, 4);
/* Also the distance between two outcomes in a response array. */
VX_LAYOUT_CHECK(sizeof(VXRR) == VXRR_LENGTH, "VXRR length");

VX_FIELD_AT(VXPMR, MessageId, 0, 24);
VX_FIELD_AT(VXPMR, CorrelationId, 24, 24);
VX_FIELD_AT(VXPMR, GroupId, 48, 24);
VX_FIELD_AT(VXPMR, Feedback, 72, 4);
VX_FIELD_AT(VXPMR, AccountingToken, 76, 32);
/* With this equality the full form can be laid over a packed record that selects all five fields. */
VX_LAYOUT_CHECK(sizeof(VXPMR) == VXPMR_MAX_LENGTH, "VXPMR length");

/* Version lengths end where the next version's first field begins. */
VX_LAYOUT_CHECK(offsetof(VXMD, GroupId) == VXMD_LENGTH_1, "VXMD version 1 length");
/* If a field were added to version 1 without a new length, vxRecordLength would cut the record
   short; this comparison stops the build instead. */
VX_LAYOUT_CHECK(offsetof(VXOD, RecordCount) == VXOD_LENGTH_1, "VXOD version 1 length");
VX_LAYOUT_CHECK(offsetof(VXOD, AlternateSecurityId) == VXOD_LENGTH_2, "VXOD version 2 length");
VX_LAYOUT_CHECK(offsetof(VXGMO, MatchOptions) == VXGMO_LENGTH_1, "VXGMO version 1 length");
/* Version 2 ends at 80, after the reserved byte. */
VX_LAYOUT_CHECK(offsetof(VXGMO, MessageToken) == VXGMO_LENGTH_2, "VXGMO version 2 length");
/* Guards the length that a default VXPMO is read with, since that one is version 1. */
VX_LAYOUT_CHECK(offsetof(VXPMO, RecordCount) == VXPMO_LENGTH_1, "VXPMO version 1 length");
VX_LAYOUT_CHECK(offsetof(VXCNO, ChannelDefinitionOffset) == VXCNO_LENGTH_1, "VXCNO version 1 length");
VX_LAYOUT_CHECK(offsetof(VXCNO, ConnectionTag) == VXCNO_LENGTH_2, "VXCNO version 2 length");
VX_LAYOUT_CHECK(offsetof(VXCNO, SubRecords) == VXCNO_LENGTH_3, "VXCNO version 3 length");
/* Version 4 covers just the first slot, 152 + 16 = 168; the remaining four belong to version 5. */
VX_LAYOUT_CHECK(offsetof(VXCNO, SubRecords) + sizeof(VXCNOSUB) == VXCNO_LENGTH_4, "VXCNO version 4 length");

#undef VX_FIELD_AT
#undef VX_LAYOUT_CHECK

#endif /* VX_BINDING_VXAPI_H */
