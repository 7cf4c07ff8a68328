// The root class and protocol.
#pragma once
#include "objc.h"

// Declares the protocol before the root class that adopts it; both can be called NSObject because
// Objective-C keeps their names apart.
NS_ASSUME_NONNULL_BEGIN

@class NSString;

@protocol NSObject
- (BOOL)isEqual:(nullable id)object;
- (BOOL)isKindOfClass:(Class)aClass;
@property(readonly, copy) NSString* description;
@end

__attribute__((objc_root_class))
@interface NSObject <NSObject> {
  Class isa;
}
+ (instancetype)alloc;
+ (instancetype)new;
+ (Class)class;
- (instancetype)init;
@end

NS_ASSUME_NONNULL_END
