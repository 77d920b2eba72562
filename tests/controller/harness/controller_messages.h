// The controller's messages with the types a host binds to, for the test
// programs, soak and benchmarks that drive the built bundle by selector.
#pragma once

#import <Foundation/Foundation.h>

#include "smc.h"  // the SMCValue layout host and controller share

@protocol OrvexSensorHost <NSObject>
- (signed char)isSupported;
- (io_connect_t)connection;
- (void)setSupportedtKeys:(NSArray *)keys;
- (void)setKeyDisplayNames:(NSDictionary *)names;
- (void)setKeyPriorities:(NSDictionary *)priorities;
- (void)dataForKey:(NSString *)key returnData:(SMCValue *)value;
- (void)findSupportedKeys;
- (NSArray *)getTemps;
- (NSMutableArray *)getTempValues;
- (NSArray *)getFans;
- (NSArray *)fanKeys;
- (NSMutableString *)getFanName:(int)fan;
- (NSDictionary *)getFanValues;
- (int)convertFanValue:(SMCValue)value;
- (NSMutableArray *)getValuesForKeys:(NSArray *)keys dataLength:(int)length;
@end

typedef id<OrvexSensorHost> Controller;
