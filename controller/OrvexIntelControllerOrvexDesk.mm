// Lifecycle, configuration and the raw single-key read.
#import "OrvexIntelControllerOrvexDesk.h"

#import "key_text.h"

@implementation OrvexIntelControllerOrvexDesk

- (id)init {
    self = [super init];
    if (self == nil) return nil;
    result = SMCOpen(&conn2);
    if (result != 0) {
        supported = 0;
        return self;
    }
    supported = 1;
    smc_init();  // the shared connection for fan counts and speeds; its outcome is not ours to judge
    supportedKeys = [[NSMutableArray alloc] init];
    return self;
}

- (void)dealloc {
    [availableKeys release];
    [keyDisplayNames release];
    [priorities release];
    [supportedKeys release];
    SMCClose(conn2);
    smc_close();
    [super dealloc];
}

// Configuration: copy first, then release, so passing the held object back is safe.

- (void)setSupportedtKeys:(NSArray *)keys {
    NSMutableArray *copy = [keys mutableCopy];
    [availableKeys release];
    availableKeys = copy;
}

- (void)setKeyDisplayNames:(NSDictionary *)names {
    NSMutableDictionary *copy = [names mutableCopy];
    [keyDisplayNames release];
    keyDisplayNames = copy;
}

- (void)setKeyPriorities:(NSDictionary *)keyPriorities {
    NSMutableDictionary *copy = [keyPriorities mutableCopy];
    [priorities release];
    priorities = copy;
}

// Queries and the raw read.

- (signed char)isSupported {
    return supported;
}

- (io_connect_t)connection {
    return conn2;
}

- (void)dataForKey:(NSString *)key returnData:(SMCValue *)value {
    orvex::controller::readKey(key, value, conn2);
}

@end
